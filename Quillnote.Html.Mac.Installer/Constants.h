#pragma once

#include "platform/runtime/TimeSpan.h"

#include <string>

namespace Quillnote::Html::Mac::Installer {

// Fixed names, paths and limits of the installer.
class Constants {
public:
    Constants() = delete;

    // "Quillnote.app"
    static const std::string AppBundleName;
    // "Quillnote Installer.app"
    static const std::string InstallerBundleName;
    // "/Applications": the folder that applications are installed in and updated in.
    static const std::string ApplicationsFolder;
    // "/Applications/Quillnote.app"
    static const std::string InstalledAppPath;
    // How long the privileged re-run may go without any change of the bundle it writes.
    static const Platform::Runtime::TimeSpan ElevatedApplyInactivityTimeout;
};

}  // namespace Quillnote::Html::Mac::Installer
