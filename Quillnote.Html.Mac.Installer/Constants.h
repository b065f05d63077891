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
    // "com.thornvalelimited.quillnote.mac": the product's bundle identifier, also the identifier
    // its code signature must name.
    static const std::string ProductBundleIdentifier;
    // "Q7N4T3L8MK": the maker's team identifier, the organizational unit of the certificate that
    // signs the product.
    static const std::string TeamIdentifier;
    // "CodeSigningAnchor.pem": the resource of the installer's bundle that holds the certificate
    // every product signature must chain to.
    static const std::string CodeSigningAnchorResource;
};

}  // namespace Quillnote::Html::Mac::Installer
