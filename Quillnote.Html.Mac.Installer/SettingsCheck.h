#pragma once

#include "Quillnote.Html.Mac.Installer/InstallerMode.h"

#include <string>
#include <vector>

namespace Quillnote::Html::Mac::Installer {

// What is wrong with the settings that a run was started with, for whoever started the installer
// by hand: the reports say it too, but only the terminal is there to read. Reading the settings
// changes nothing; the run then goes on as it would have anyway.
class SettingsCheck {
public:
    SettingsCheck() = delete;

    // One line for each setting of the environment that a run in this mode refuses or cannot
    // use, naming the setting and what is wrong with it; none when all is well.
    static std::vector<std::string> Problems(InstallerMode mode);
    // Writes each line of Problems to standard error, after "Quillnote Installer: ".
    static void Tell(InstallerMode mode);
};

}  // namespace Quillnote::Html::Mac::Installer
