/*
 * Signs a bundle by sealing its contents under an identifier, signing the serialized seal with the
 * PEM identity through CodeSignature::Create, and writing both into the bundle. The seal and
 * signature are both made in memory before any file is touched.
 */
#include "platform/security/SecCodeSigner.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Path.h"
#include "platform/security/BundleInfoPlist.h"
#include "platform/security/CodeResources.h"
#include "platform/security/CodeSignature.h"
#include "platform/security/SecStaticCode.h"

namespace Platform::Security {

using Runtime::Files;
using Runtime::Path;

SecCodeSigner::SecCodeSigner(std::string identityPem, std::string identifier)
    : identityPem_(std::move(identityPem)), identifier_(std::move(identifier)) {}

void SecCodeSigner::AddSignature(const SecStaticCode& code) const {
    const std::string& bundle = code.Path();
    const std::string identifier =
        identifier_.empty() ? BundleInfoPlist::StringValue(bundle, "CFBundleIdentifier") : identifier_;
    // An explicit identifier wins; an empty one falls back to the bundle's plist, and if that is
    // empty too nothing is written.
    if (identifier.empty())
        throw Runtime::InvalidDataException(bundle + " has no CFBundleIdentifier; name the identifier to sign.");

    // The earlier seal and signature are left out of the new seal whether they exist or not.
    const std::vector<std::uint8_t> seal = CodeResources::Seal(bundle, identifier).Serialize();
    // Create throws for an identity that cannot sign; since this comes before every write, such a
    // failure leaves the bundle's files as they were.
    const std::vector<std::uint8_t> signature = CodeSignature::Create(seal, identityPem_);

    // The seal's directory is created first because a bundle that was never signed may lack it.
    Files::CreateDirectory(Path::GetDirectoryName(Path::Combine(bundle, CodeResources::ResourcesFile)));
    Files::WriteAllBytes(Path::Combine(bundle, CodeResources::ResourcesFile), seal);
    Files::WriteAllBytes(Path::Combine(bundle, CodeResources::SignatureFile), signature);
}

}  // namespace Platform::Security
