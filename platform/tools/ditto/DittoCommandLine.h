#pragma once

#include <string>

namespace Platform::Tools {

// The forms of ditto that the installer and the build use:
//   ditto -x -k [--norsrc] [--noqtn] ARCHIVE DEST
//   ditto -c -k [--keepParent] [--norsrc] [--noqtn] SRC ARCHIVE
class DittoCommandLine {
public:
    enum class Mode { Extract, Create };

    // Throws ToolError with the reason when the arguments fit neither form.
    static DittoCommandLine Parse(int argc, const char* const* argv);

    static const char* Usage();

    Mode GetMode() const noexcept { return mode_; }
    bool KeepParent() const noexcept { return keepParent_; }
    const std::string& Source() const noexcept { return source_; }
    const std::string& Destination() const noexcept { return destination_; }

private:
    Mode mode_ = Mode::Extract;
    bool keepParent_ = false;
    std::string source_;
    std::string destination_;
};

} // namespace Platform::Tools
