#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Security {

class CodeSignature;

// A code requirement: what a validly signed bundle must also be. The text is one or more terms
// joined by "and":
//
//   identifier "com.example.app"                the signed identifier is exactly this
//   anchor = "/path/of/anchor.pem"              the signing certificate chains to the certificate
//                                               in that file (PEM or DER), read when the
//                                               requirement is made
//   certificate leaf[subject.OU] = "TEAM1234"   the signing certificate's subject holds this
//                                               organizational unit
//
// Strings stand in double quotes; inside them a backslash takes the next character as it is.
// Immutable; share it freely between threads.
class SecRequirement {
public:
    // Raises CodeSignatureException (errSecCSReqInvalid) for a text that does not compile and
    // for an anchor file that cannot be read or holds no certificate; the message says which.
    static std::shared_ptr<SecRequirement> CreateWithString(const std::string& text);

    const std::string& Text() const { return text_; }

    // For the code-signing layer: raises CodeSignatureException (errSecCSReqFailed) for the
    // first term, in the order written, that a signature and its signed identifier do not meet.
    void Check(const std::string& identifier, const CodeSignature& signature) const;

    struct Term {
        enum class Kind { Identifier, Anchor, LeafOrganizationalUnit };
        Kind kind;
        std::string value;                   // the identifier, anchor file or unit
        std::vector<std::uint8_t> anchorDer; // the anchor's certificate
    };

    SecRequirement(std::string text, std::vector<Term> terms);

private:
    std::string text_;
    std::vector<Term> terms_;
};

}  // namespace Platform::Security
