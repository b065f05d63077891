#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Platform::Tools {

// The name of one archive entry, split into the folder names it passes through below the
// destination. A name that could reach outside the destination is kept with the reason
// it is refused, so that nothing is written for it.
class EntryPath {
public:
    explicit EntryPath(std::string_view name);

    const std::string& Name() const noexcept { return name_; }
    const std::vector<std::string>& Components() const noexcept { return components_; }

    // The destination itself ("./", "."): nothing to write.
    bool IsRoot() const noexcept { return components_.empty(); }

    // Finder metadata: anything under "__MACOSX/" and AppleDouble "._name" files.
    bool IsResourceFork() const;

    // Why the entry may not be written, or an empty text when it may.
    const std::string& Refusal() const noexcept { return refusal_; }

    // Why a symbolic link with this name and the given target may not be made, or an empty
    // text when it may. A link must stay below the destination on its own: relative,
    // its leading ".." steps may climb no higher than the destination, and no ".." may
    // follow a folder name (that name could itself be a link, and then ".." would climb
    // from wherever that link leads).
    std::string LinkRefusal(std::string_view target) const;

    // The components from the first up to and including the given index, joined by "/".
    std::string Prefix(std::size_t lastIndex) const;
    // All components joined by "/": where the entry lands below the destination.
    std::string Relative() const { return Prefix(components_.size()); }

private:
    std::string name_;
    std::vector<std::string> components_;
    std::string refusal_;
};

} // namespace Platform::Tools
