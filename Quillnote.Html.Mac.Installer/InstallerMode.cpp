#include "Quillnote.Html.Mac.Installer/InstallerMode.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string_view>

namespace Quillnote::Html::Mac::Installer::InstallerModes {

namespace {

constexpr std::array<std::pair<std::string_view, InstallerMode>, 3> kMembers{{
    {"install", InstallerMode::Install},
    {"update", InstallerMode::Update},
    {"apply", InstallerMode::Apply},
}};

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

std::optional<std::int32_t> ParseInt32(std::string_view text) {
    // One sign at most: with its "+" gone, "+-1" would read as -1.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

InstallerMode Parse(const std::optional<std::string>& text) {
    if (!text) return InstallerMode::Install;
    std::string_view trimmed = Trim(*text);
    for (const auto& [name, mode] : kMembers) {
        if (EqualsIgnoringCase(trimmed, name)) return mode;
    }
    if (auto number = ParseInt32(trimmed)) return static_cast<InstallerMode>(*number);
    return InstallerMode::Install;
}

std::string TagValue(InstallerMode mode) {
    for (const auto& [name, member] : kMembers) {
        if (member == mode) return std::string(name);
    }
    return std::to_string(static_cast<std::int32_t>(mode));
}

}  // namespace Quillnote::Html::Mac::Installer::InstallerModes
