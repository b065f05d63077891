/*
 * Checks an unpacked bundle before it replaces the installed application. First it checks that the
 * bundle is a usable application bundle, then that its code signature meets a designated
 * requirement built from the product identifier, a bundled anchor certificate and the team
 * identifier. Every failure surfaces as an InvalidDataException naming the package, whether it
 * comes from a missing file, an unreadable property list or a code-signing error, so no check
 * fails with an access-denied error.
 */
#include "Quillnote.Html.Mac.Installer/Tasks.h"

#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Path.h"
#include "platform/security/CodeSignatureException.h"
#include "platform/security/SecRequirement.h"
#include "platform/security/SecStaticCode.h"

#include <memory>

namespace Quillnote::Html::Mac::Installer {

using Platform::Runtime::Files;
using Platform::Runtime::InvalidDataException;
using Platform::Runtime::Path;
using Platform::Security::CodeSignatureException;
using Platform::Security::SecRequirement;
using Platform::Security::SecStaticCode;

namespace {

// Never returns. Every refusal carries the package's file name and, where a read failed, the
// original exception as inner.
[[noreturn]] void Refuse(const std::string& packageName, const std::string& what,
                         std::exception_ptr inner = nullptr) {
    throw InvalidDataException(packageName + " holds no application bundle: " + what, std::move(inner));
}

// The bundle can be opened: its Info.plist names the executable that is started.
void VerifyIsApplicationBundle(const std::string& bundle, const std::string& packageName) {
    const std::string infoPlist = Path::Combine(bundle, "Contents/Info.plist");
    if (!Files::FileExists(infoPlist)) Refuse(packageName, "Contents/Info.plist is missing");
    std::string data;
    try {
        data = Files::ReadAllText(infoPlist);
    } catch (const Platform::Runtime::Exception& error) {
        // Even a refused read: an access-denied error would ask for the administrator's password.
        Refuse(packageName, "Contents/Info.plist cannot be read: " + error.Message(), std::current_exception());
    }
    // Null when the data is no property list or its top is no dictionary.
    const auto info = Platform::Foundation::NSBundle::InfoDictionaryFromData(data);
    if (!info) Refuse(packageName, "Contents/Info.plist is no property list with a dictionary at its top");
    const auto executable = info->find("CFBundleExecutable");
    if (executable == info->end() || executable->second.empty())
        Refuse(packageName, "Contents/Info.plist names no executable (CFBundleExecutable)");
    const std::string& name = executable->second;
    // A name with a slash, or . or .., would point the executable path outside Contents/MacOS.
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        Refuse(packageName, "the executable that Contents/Info.plist names, '" + name + "', is no file name");
    if (!Files::FileExists(Path::Combine(bundle, "Contents/MacOS/" + name)))
        Refuse(packageName, "Contents/MacOS/" + name + ", the executable that Contents/Info.plist names, is missing");
}

// A string of the requirement language: backslashes and quotes escaped.
std::string RequirementString(const std::string& text) {
    // For example, the text a"b becomes "a\"b", so no value can end the string early and add
    // clauses to the requirement.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Downloaded code runs as the user, and from /Applications for everyone: only the maker's may.
// The signature's read failures are code-signing errors, so never access-denied either.
void VerifyCodeSignature(const std::string& bundle, const std::string& packageName, const std::string& anchorPath) {
    std::shared_ptr<SecRequirement> requirement;
    try {
        // A requirement string that does not compile is reported as the package not being
        // checkable, rather than as a bad signature.
        requirement = SecRequirement::CreateWithString(Tasks::DesignatedRequirement(anchorPath));
    } catch (const CodeSignatureException& error) {
        throw InvalidDataException(packageName + " cannot be checked: " + error.Message(), std::current_exception());
    }
    try {
        // Validates the bundle's signature against the requirement. A signature that is invalid,
        // or that does not meet the requirement, throws CodeSignatureException.
        SecStaticCode::CreateWithPath(bundle)->CheckValidity(requirement.get());
    } catch (const CodeSignatureException& error) {
        throw InvalidDataException(packageName + " has no valid code signature: " + error.Message(),
                                   std::current_exception());
    }
}

}  // namespace

std::string Tasks::DesignatedRequirement(const std::string& anchorPath) {
    // Three clauses joined by and: the bundle identifier must match, the chain must end in the
    // certificate at anchorPath, and the leaf certificate's organizational unit must be the team
    // identifier.
    return "identifier " + RequirementString(Constants::ProductBundleIdentifier) +
           " and anchor = " + RequirementString(anchorPath) +
           " and certificate leaf[subject.OU] = " + RequirementString(Constants::TeamIdentifier);
}

std::string Tasks::CodeSigningAnchorPath() {
    return Path::Combine(Platform::Foundation::NSBundle::mainBundle()->resourcePath(),
                         Constants::CodeSigningAnchorResource);
}

void Tasks::VerifyNewBundle(const std::string& newBundlePath, const std::string& packagePath) {
    VerifyNewBundle(newBundlePath, packagePath, CodeSigningAnchorPath());
}

void Tasks::VerifyNewBundle(const std::string& newBundlePath, const std::string& packagePath,
                            const std::string& anchorPath) {
    const std::string packageName = Path::GetFileName(packagePath);
    // The bundle's shape is checked before its signature, so a package without a bundle is refused
    // with a plain reason.
    VerifyIsApplicationBundle(newBundlePath, packageName);
    VerifyCodeSignature(newBundlePath, packageName, anchorPath);
}

}  // namespace Quillnote::Html::Mac::Installer
