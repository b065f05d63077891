/*
 * Maps the INSTALLER_MODE text to a mode, and a mode back to a report tag, both through one table
 * of names.
 */
#include "Quillnote.Html.Mac.Installer/InstallerMode.h"

#include "platform/runtime/Text.h"

#include <array>
#include <string_view>

namespace Quillnote::Html::Mac::Installer::InstallerModes {

namespace {

constexpr std::array<std::pair<std::string_view, InstallerMode>, 3> kMembers{{
    {"install", InstallerMode::Install},
    {"update", InstallerMode::Update},
    {"apply", InstallerMode::Apply},
}};

}  // namespace

InstallerMode Parse(const std::optional<std::string>& text) {
    if (!text) return InstallerMode::Install;
    std::string_view trimmed = Platform::Runtime::Text::Trim(*text);
    for (const auto& [name, mode] : kMembers) {
        if (Platform::Runtime::Text::EqualsIgnoringCase(trimmed, name)) return mode;
    }
    // Any parsed number is cast as it is. "7" gives mode 7, which names no member, runs install
    // mode and tags as "7". " UPDATE " was already matched above after trimming.
    if (auto number = Platform::Runtime::Text::TryParseInt32(trimmed)) return static_cast<InstallerMode>(*number);
    return InstallerMode::Install;
}

std::string TagValue(InstallerMode mode) {
    for (const auto& [name, member] : kMembers) {
        if (member == mode) return std::string(name);
    }
    return std::to_string(static_cast<std::int32_t>(mode));
}

}  // namespace Quillnote::Html::Mac::Installer::InstallerModes
