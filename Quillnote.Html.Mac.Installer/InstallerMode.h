#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Quillnote::Html::Mac::Installer {

// What the installer was started to do. Any other number is a valid value too: it names
// no member and runs install mode.
enum class InstallerMode : std::int32_t {
    Install = 0,
    Update = 1,
    Apply = 2,
};

namespace InstallerModes {
    // The mode from the text of INSTALLER_MODE: a member name in any case, or a decimal number;
    // a missing, empty or unreadable text gives Install.
    InstallerMode Parse(const std::optional<std::string>& text);
    // The member name in lower case, or the number in decimal when it names no member.
    std::string TagValue(InstallerMode mode);
}  // namespace InstallerModes

}  // namespace Quillnote::Html::Mac::Installer
