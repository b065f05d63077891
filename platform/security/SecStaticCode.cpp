/*
 * Checks a bundle on disk against its signature. CreateWithPath only makes sure a folder is there.
 * CheckValidity reads the seal and the detached signature, verifies the signature over the seal's
 * bytes and parses those same bytes. It then applies the requirement to the sealed identifier,
 * compares the bundle with the seal and checks the main executable last. Each step relies on the
 * ones before it, and every failure leaves as a CodeSignatureException carrying that step's result
 * code.
 */
#include "platform/security/SecStaticCode.h"

#include "platform/runtime/Files.h"
#include "platform/runtime/Path.h"
#include "platform/security/BundleInfoPlist.h"
#include "platform/security/CodeResources.h"
#include "platform/security/CodeSignature.h"
#include "platform/security/CodeSignatureException.h"
#include "platform/security/SecRequirement.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace Platform::Security {

namespace {

// The bytes of a signature file; nullopt when there is no plain file (a link counts as none).
std::optional<std::vector<std::uint8_t>> ReadSignatureFile(const std::string& bundle, const std::string& relative) {
    const std::string path = Runtime::Path::Combine(bundle, relative);
    std::error_code ignored;
    // symlink_status does not follow links, so a link, or a path whose status cannot be read,
    // gives nullopt just as a missing file does.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored))) return std::nullopt;
    try {
        return Runtime::Files::ReadAllBytes(path);
    } catch (const Runtime::Exception& error) {
        // A file that exists but cannot be read fails the signature, with the read error passed
        // along as the cause.
        throw CodeSignatureException(errSecCSSignatureFailed, relative + " cannot be read: " + error.Message(),
                                     std::current_exception());
    }
}

// Opening the bundle starts its main executable: it must be a file that the maker sealed as one
// to run. Called once the bundle is known to match the seal.
void CheckMainExecutable(const std::string& bundle, const CodeResources& resources) {
    const std::string name = BundleInfoPlist::StringValue(bundle, "CFBundleExecutable");
    if (name.empty()) return;
    const std::string relative = "Contents/MacOS/" + name;
    const auto entry = resources.Entries().find(relative);
    // Entries are keyed by path relative to the bundle; a sealed link or folder under that name
    // fails as well.
    if (entry == resources.Entries().end() || entry->second.kind != CodeResources::Entry::Kind::File)
        throw CodeSignatureException(errSecCSBadResource, "the main executable is no sealed file: " + relative);
    if (!entry->second.executable)
        throw CodeSignatureException(errSecCSBadResource, "the main executable is not executable: " + relative);
}

}  // namespace

SecStaticCode::SecStaticCode(std::string path) : path_(std::move(path)) {}

std::shared_ptr<SecStaticCode> SecStaticCode::CreateWithPath(const std::string& path) {
    if (!Runtime::Files::DirectoryExists(path))
        throw CodeSignatureException(errSecCSStaticCodeNotFound, "there is no bundle at " + path);
    return std::make_shared<SecStaticCode>(path);
}

void SecStaticCode::CheckValidity(const SecRequirement* requirement) const {
    const auto seal = ReadSignatureFile(path_, CodeResources::ResourcesFile);
    const auto signature = ReadSignatureFile(path_, CodeResources::SignatureFile);
    // Both files are read first so the message can tell the cases apart: a seal without a
    // signature names the missing file, and neither file means an unsigned bundle.
    if (!signature) {
        throw CodeSignatureException(errSecCSUnsigned, seal ? CodeResources::SignatureFile + " is missing"
                                                            : std::string("the bundle is not signed"));
    }
    if (!seal) throw CodeSignatureException(errSecCSResourcesNotFound, CodeResources::ResourcesFile + " is missing");

    // The seal is parsed only once it is known to be the signed one.
    const CodeSignature verified = CodeSignature::Verify(*signature, *seal);
    const CodeResources resources = CodeResources::Parse(*seal);
    if (requirement != nullptr) requirement->Check(resources.Identifier(), verified);
    // The bundle is compared with the seal before the main executable is looked up, since that
    // check trusts the seal's entry to describe the file on disk.
    resources.CheckBundle(path_);
    try {
        CheckMainExecutable(path_, resources);
    } catch (const CodeSignatureException&) {
        throw;
    } catch (const Runtime::Exception& error) {
        throw CodeSignatureException(errSecCSBadResource, "Contents/Info.plist cannot be read: " + error.Message(),
                                     std::current_exception());
    }
}

}  // namespace Platform::Security
