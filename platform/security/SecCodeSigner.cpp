#include "platform/security/SecCodeSigner.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Path.h"
#include "platform/security/CodeResources.h"
#include "platform/security/CodeSignature.h"
#include "platform/security/SecStaticCode.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace Platform::Security {

using Runtime::Files;
using Runtime::Path;

namespace {

// CFBundleIdentifier of Contents/Info.plist; "" when there is none.
std::string BundleIdentifier(const std::string& bundle) {
    const std::string info = Path::Combine(bundle, "Contents/Info.plist");
    if (!Files::FileExists(info)) return {};
    const std::vector<std::uint8_t> bytes = Files::ReadAllBytes(info);
    plist_t parsed = nullptr;
    if (!bytes.empty())
        plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &parsed);
    std::unique_ptr<void, decltype(&plist_free)> root(parsed, &plist_free);
    plist_t node = root && plist_get_node_type(root.get()) == PLIST_DICT
                       ? plist_dict_get_item(root.get(), "CFBundleIdentifier")
                       : nullptr;
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return {};
    char* text = nullptr;
    plist_get_string_val(node, &text);
    std::string identifier = text != nullptr ? text : "";
    std::free(text);
    return identifier;
}

}  // namespace

SecCodeSigner::SecCodeSigner(std::string identityPem, std::string identifier)
    : identityPem_(std::move(identityPem)), identifier_(std::move(identifier)) {}

void SecCodeSigner::AddSignature(const SecStaticCode& code) const {
    const std::string& bundle = code.Path();
    const std::string identifier = identifier_.empty() ? BundleIdentifier(bundle) : identifier_;
    if (identifier.empty())
        throw Runtime::InvalidDataException(bundle + " has no CFBundleIdentifier; name the identifier to sign.");

    // The earlier seal and signature are left out of the new seal whether they exist or not.
    const std::vector<std::uint8_t> seal = CodeResources::Seal(bundle, identifier).Serialize();
    const std::vector<std::uint8_t> signature = CodeSignature::Create(seal, identityPem_);

    Files::CreateDirectory(Path::GetDirectoryName(Path::Combine(bundle, CodeResources::ResourcesFile)));
    Files::WriteAllBytes(Path::Combine(bundle, CodeResources::ResourcesFile), seal);
    Files::WriteAllBytes(Path::Combine(bundle, CodeResources::SignatureFile), signature);
}

}  // namespace Platform::Security
