/*
 * Turns one archive entry name into the folder components it reaches below the destination, and
 * decides whether it may be written at all. The constructor splits the name on "/", drops empty
 * and "." steps, and lets each ".." remove the component before it. A refusal is recorded rather
 * than thrown, so the caller decides how to report it. LinkRefusal and Prefix both work from the
 * components the constructor built.
 */
#include "platform/tools/ditto/EntryPath.h"

namespace Platform::Tools {

namespace {

// Keeps only parts that are neither empty nor ".": "a//./b/" gives {"a", "b"}, and "" gives no
// parts. The loop runs while start <= size so that a part after the last slash is still seen.
std::vector<std::string_view> Split(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view part = text.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

} // namespace

EntryPath::EntryPath(std::string_view name) : name_(name) {
    if (name.empty()) {
        refusal_ = "an entry has an empty name";
        return;
    }
    if (name.front() == '/') {
        refusal_ = "entry " + name_ + " would be written outside the destination";
        return;
    }
    bool climbs = false;
    for (std::string_view part : Split(name)) {
        if (part == "..") {
            climbs = true;
            // A ".." with nothing left to remove would climb above the destination, as in "../x"
            // or "a/../../x".
            if (components_.empty()) {
                refusal_ = "entry " + name_ + " would be written outside the destination";
                return;
            }
            components_.pop_back();
        } else {
            components_.emplace_back(part);
        }
    }
    // Even a ".." that stays inside is refused: archivers never write one, and resolving it
    // on disk could pass through a link the archive placed earlier.
    if (climbs) {
        refusal_ = "entry " + name_ + " has a \"..\" step in its name";
        // With the components cleared, a refused entry also reports IsRoot, so callers must check
        // Refusal first.
        components_.clear();
    }
}

// An entry with no components is the destination itself, which is never metadata.
bool EntryPath::IsResourceFork() const {
    if (components_.empty()) {
        return false;
    }
    return components_.front() == "__MACOSX" || components_.back().starts_with("._");
}

std::string EntryPath::LinkRefusal(std::string_view target) const {
    const std::string prefix =
        "entry " + name_ + " is a symbolic link to " + std::string(target) + ", which ";
    if (target.empty()) {
        return "entry " + name_ + " is a symbolic link with an empty target";
    }
    if (target.front() == '/') {
        return prefix + "leads outside the destination";
    }
    // The link lives in the folder of its last component.
    std::size_t depth = components_.empty() ? 0 : components_.size() - 1;
    bool afterName = false;
    for (std::string_view part : Split(target)) {
        if (part != "..") {
            afterName = true;
        } else if (afterName) {
            return prefix + "could lead outside the destination";
        } else if (depth == 0) {
            return prefix + "leads outside the destination";
        } else {
            --depth;
        }
    }
    return {};
}

// An index past the end is clamped, which is what Relative relies on. For "a/b", Prefix(0) gives
// "a".
std::string EntryPath::Prefix(std::size_t lastIndex) const {
    std::string text;
    for (std::size_t i = 0; i <= lastIndex && i < components_.size(); ++i) {
        if (i > 0) {
            text += '/';
        }
        text += components_[i];
    }
    return text;
}

} // namespace Platform::Tools
