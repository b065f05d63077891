// Stand-in for macOS's codesign: signs application bundles with an identity file, and checks
// their signatures, optionally against a requirement. Exit status: 0 when every bundle was
// signed or is valid, 1 when one failed, 2 for a bad command line, 3 when a bundle is validly
// signed but does not meet the requirement.
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/security/CodeResources.h"
#include "platform/security/CodeSignatureException.h"
#include "platform/security/SecCodeSigner.h"
#include "platform/security/SecRequirement.h"
#include "platform/security/SecStaticCode.h"
#include "platform/tools/codesign/CodesignCommandLine.h"
#include "platform/tools/common/ToolError.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

using namespace Platform::Security;
using Platform::Runtime::Files;
using Platform::Tools::CodesignCommandLine;
using Platform::Tools::ToolError;

namespace {

// Exit statuses for per-bundle results; status 2 for a bad command line is returned directly in
// main.
constexpr int Failed = 1;
constexpr int RequirementNotMet = 3;

// Null when no -R was given, so CheckValidity receives a null requirement; a leading '=' marks
// inline text ("=text" yields "text"), anything else is read as a file path.
std::shared_ptr<SecRequirement> Requirement(const std::string& given) {
    if (given.empty()) return nullptr;
    std::string text = given.starts_with('=') ? given.substr(1) : Files::ReadAllText(given);
    return SecRequirement::CreateWithString(text);
}

int SignOrVerify(const CodesignCommandLine& line, const std::string& bundle, const std::string& identityPem,
                 const SecRequirement* requirement) {
    try {
        auto code = SecStaticCode::CreateWithPath(bundle);
        if (line.GetMode() == CodesignCommandLine::Mode::Verify) {
            // Failures are reported by exceptions, so reaching the next line is taken as a valid
            // signature that meets the requirement, if any.
            code->CheckValidity(requirement);
            return 0;
        }
        // Without -f, a signature file already inside the bundle stops signing with status 1
        // instead of being overwritten.
        if (!line.Force() && std::filesystem::exists(std::filesystem::path(bundle) / CodeResources::SignatureFile)) {
            std::cerr << bundle << ": is already signed\n";
            return Failed;
        }
        SecCodeSigner(identityPem, line.Identifier()).AddSignature(*code);
        return 0;
    } catch (const CodeSignatureException& error) {
        std::cerr << bundle << ": " << error.Message() << '\n';
        // A failed requirement is told apart from other signature errors, so the run ends with 3
        // instead of 1.
        return error.Status() == errSecCSReqFailed ? RequirementNotMet : Failed;
    } catch (const Platform::Runtime::Exception& error) {
        std::cerr << bundle << ": " << error.Message() << '\n';
        return Failed;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Default-constructed so it exists after the try; Parse's result replaces it on success.
    CodesignCommandLine line;
    try {
        line = CodesignCommandLine::Parse(argc, argv);
    } catch (const ToolError& error) {
        std::cerr << "codesign: " << error.what() << '\n' << CodesignCommandLine::Usage() << '\n';
        return 2;
    }

    std::string identityPem;
    std::shared_ptr<SecRequirement> requirement;
    try {
        // The identity and requirement are loaded once, before any bundle, so an unreadable file
        // fails the whole run with status 1 before any bundle is touched.
        if (line.GetMode() == CodesignCommandLine::Mode::Sign) identityPem = Files::ReadAllText(line.Identity());
        requirement = Requirement(line.Requirement());
    } catch (const Platform::Runtime::Exception& error) {
        std::cerr << "codesign: " << error.Message() << '\n';
        return Failed;
    }

    int status = 0;
    // Every bundle is processed even after a failure, and the highest status wins: results 0, 3, 1
    // give 3.
    for (const std::string& bundle : line.Bundles())
        status = std::max(status, SignOrVerify(line, bundle, identityPem, requirement.get()));
    return status;
}
