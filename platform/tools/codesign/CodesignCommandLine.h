#pragma once

#include <string>
#include <vector>

namespace Platform::Tools {

// The forms of codesign that the build and the tests use:
//   codesign -s IDENTITY [-i IDENTIFIER] [-f] BUNDLE...
//   codesign -v [-R REQUIREMENT] BUNDLE...
// with the long names --sign, --identifier, --force, --verify and --test-requirement.
// REQUIREMENT is the requirement's text after "=", or else the path of a file that holds it.
class CodesignCommandLine {
public:
    enum class Mode { Sign, Verify };

    // Throws ToolError with the reason when the arguments fit neither form.
    static CodesignCommandLine Parse(int argc, const char* const* argv);

    static const char* Usage();

    Mode GetMode() const noexcept { return mode_; }
    const std::string& Identity() const noexcept { return identity_; }
    const std::string& Identifier() const noexcept { return identifier_; }
    bool Force() const noexcept { return force_; }
    // As given: "=text" or a path; "" when there is none.
    const std::string& Requirement() const noexcept { return requirement_; }
    const std::vector<std::string>& Bundles() const noexcept { return bundles_; }

private:
    Mode mode_ = Mode::Verify;
    std::string identity_;
    std::string identifier_;
    bool force_ = false;
    std::string requirement_;
    std::vector<std::string> bundles_;
};

} // namespace Platform::Tools
