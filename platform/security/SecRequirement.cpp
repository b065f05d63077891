/*
 * Compiles a requirement text into terms joined by "and" and checks a signature against all of
 * them. Scanner reads words, quoted strings and one-character marks; ReadTerm turns each term into
 * a Term. An anchor term reads its certificate file while compiling and keeps its DER, so Check
 * never touches files. Syntax errors throw errSecCSReqInvalid; Check throws errSecCSReqFailed at
 * the first failing term, in text order.
 */
#include "platform/security/SecRequirement.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/security/CodeSignature.h"
#include "platform/security/CodeSignatureException.h"
#include "platform/security/CodeSigningOpenSsl.h"

#include <algorithm>
#include <cctype>

namespace Platform::Security {

namespace {

using Term = SecRequirement::Term;

// [[noreturn]] lets ReadTerm end with a call to it and no return statement.
[[noreturn]] void Invalid(const std::string& what) {
    throw CodeSignatureException(errSecCSReqInvalid, "the requirement does not compile: " + what);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Words, quoted strings and the marks "=", "[" and "]", read one at a time.
class Scanner {
public:
    explicit Scanner(const std::string& text) : text_(text) {}

    bool AtEnd() {
        SkipBlanks();
        return at_ == text_.size();
    }

    // A word of letters, digits, "." and "_"; "" when none comes next.
    std::string Word() {
        SkipBlanks();
        size_t start = at_;
        // Letters and digits follow the current C locale; the cast keeps bytes above 127 from
        // being passed as negative values. The dot lets "subject.OU" read as one word.
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.' ||
                                      text_[at_] == '_'))
            ++at_;
        return text_.substr(start, at_ - start);
    }

    bool Mark(char mark) {
        SkipBlanks();
        // On a mismatch nothing but blanks is consumed, so the caller can try another mark or a
        // word.
        if (at_ == text_.size() || text_[at_] != mark) return false;
        ++at_;
        return true;
    }

    void Expect(const std::string& word, const std::string& after) {
        if (Word() != word) Invalid(Quoted(word) + " expected after " + after);
    }

    void ExpectMark(char mark, const std::string& after) {
        if (!Mark(mark)) Invalid(Quoted(std::string(1, mark)) + " expected after " + after);
    }

    std::string String(const std::string& after) {
        if (!Mark('"')) Invalid("a quoted string expected after " + after);
        std::string value;
        // A backslash makes the next character literal, so \" puts a quote into the value; a
        // backslash as the last character ends the loop and gives the not-closed error.
        while (at_ < text_.size() && text_[at_] != '"') {
            if (text_[at_] == '\\') ++at_;
            if (at_ < text_.size()) value += text_[at_++];
        }
        if (at_ == text_.size()) Invalid("the string after " + after + " is not closed");
        // Steps past the closing quote.
        ++at_;
        return value;
    }

private:
    void SkipBlanks() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }

    // Only a reference is held, so the text must outlive the Scanner; CreateWithString keeps both
    // in one scope.
    const std::string& text_;
    size_t at_ = 0;
};

std::vector<std::uint8_t> ReadAnchor(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    try {
        // A read error becomes errSecCSReqInvalid with the original kept as inner exception, so an
        // unreadable anchor fails compilation, not checking.
        bytes = Runtime::Files::ReadAllBytes(path);
    } catch (const Runtime::Exception& error) {
        throw CodeSignatureException(errSecCSReqInvalid, "the requirement's anchor cannot be read: " + error.Message(),
                                     std::current_exception());
    }
    // PEM or DER is accepted; from PEM only the first certificate is kept, and it is re-encoded to
    // DER so the stored form is the same either way.
    CodeSigningOpenSsl::X509Ptr certificate = CodeSigningOpenSsl::Certificate(bytes);
    if (!certificate)
        throw CodeSignatureException(errSecCSReqInvalid, "the requirement's anchor " + path + " is no certificate");
    return CodeSigningOpenSsl::Der(certificate.get());
}

Term ReadTerm(Scanner& scanner) {
    const std::string word = scanner.Word();
    if (word == "identifier") {
        // Unlike the other terms, "=" is optional here because Mark's answer is ignored:
        // identifier "x" and identifier = "x" both compile.
        scanner.Mark('=');
        return Term{Term::Kind::Identifier, scanner.String("identifier"), {}};
    }
    if (word == "anchor") {
        scanner.ExpectMark('=', "anchor");
        std::string path = scanner.String("anchor =");
        // The anchor is read while compiling, so a missing file fails here rather than in Check.
        return Term{Term::Kind::Anchor, path, ReadAnchor(path)};
    }
    if (word == "certificate") {
        // Only the exact form certificate leaf[subject.OU] = "..." is accepted; each error names
        // the text that came before the missing part.
        scanner.Expect("leaf", "certificate");
        scanner.ExpectMark('[', "certificate leaf");
        scanner.Expect("subject.OU", "certificate leaf[");
        scanner.ExpectMark(']', "certificate leaf[subject.OU");
        scanner.ExpectMark('=', "certificate leaf[subject.OU]");
        return Term{Term::Kind::LeafOrganizationalUnit, scanner.String("certificate leaf[subject.OU] ="), {}};
    }
    // An empty word means the next character starts no word, such as a quote, a mark or the end of
    // text.
    Invalid(word.empty() ? "a term expected" : "unknown term " + Quoted(word));
}

}  // namespace

SecRequirement::SecRequirement(std::string text, std::vector<Term> terms)
    : text_(std::move(text)), terms_(std::move(terms)) {}

std::shared_ptr<SecRequirement> SecRequirement::CreateWithString(const std::string& text) {
    Scanner scanner(text);
    // At least one term is required, so an empty text throws "a term expected".
    std::vector<Term> terms{ReadTerm(scanner)};
    while (!scanner.AtEnd()) {
        // Terms are counted from 1 in the message: after the first term, size() is 1.
        if (scanner.Word() != "and")
            Invalid("\"and\" or the end expected after the term " + std::to_string(terms.size()));
        terms.push_back(ReadTerm(scanner));
    }
    // The text is kept as given, not rebuilt from the terms.
    return std::make_shared<SecRequirement>(text, std::move(terms));
}

void SecRequirement::Check(const std::string& identifier, const CodeSignature& signature) const {
    for (const Term& term : terms_) {
        switch (term.kind) {
            case Term::Kind::Identifier:
                // The comparison is exact and case-sensitive.
                if (identifier != term.value)
                    throw CodeSignatureException(errSecCSReqFailed, "the signed identifier is " + Quoted(identifier) +
                                                                        ", not " + Quoted(term.value));
                break;
            case Term::Kind::Anchor:
                // CheckChainsTo throws errSecCSReqFailed itself when the signer does not chain to
                // the anchor.
                signature.CheckChainsTo(term.anchorDer);
                break;
            case Term::Kind::LeafOrganizationalUnit: {
                const std::vector<std::string> units = signature.SignerOrganizationalUnits();
                // The term holds if any one of the signer's units equals the value exactly.
                if (std::find(units.begin(), units.end(), term.value) == units.end()) {
                    std::string found = units.empty() ? "no organizational unit" : "the organizational unit";
                    // For units A and B, found becomes the organizational unit "A", "B"; with none
                    // it stays "no organizational unit".
                    for (size_t i = 0; i < units.size(); ++i) found += (i == 0 ? " " : ", ") + Quoted(units[i]);
                    throw CodeSignatureException(errSecCSReqFailed, "the signing certificate has " + found + ", not " +
                                                                        Quoted(term.value));
                }
                break;
            }
        }
    }
}

}  // namespace Platform::Security
