#pragma once

#include <string>

namespace Platform::Security {

class SecStaticCode;

// Signs bundles with one identity, as the maker's build does before it packs them.
class SecCodeSigner {
public:
    // identityPem: the signing certificate, its private key and any further certificates of its
    // chain, as PEM text. identifier: what the signature names; empty takes the bundle's
    // CFBundleIdentifier.
    explicit SecCodeSigner(std::string identityPem, std::string identifier = {});

    // Seals every file and link of the bundle and writes the seal and its signature into
    // Contents/_CodeSignature, replacing an earlier signature. Raises InvalidDataException for an
    // identity that cannot sign or a bundle without an identifier, CodeSignatureException for an
    // entry that cannot be sealed, and the file errors of writing. Nothing is written unless the
    // signature could be made.
    void AddSignature(const SecStaticCode& code) const;

private:
    std::string identityPem_;
    std::string identifier_;
};

}  // namespace Platform::Security
