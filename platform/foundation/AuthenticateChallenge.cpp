/*
 * Parses a WWW-Authenticate or Proxy-Authenticate value into challenges, using Reader as a cursor
 * over the text. Parse reads a scheme token, then either one token68 or comma-separated name=value
 * parameters, of which it keeps only realm. A bare token not followed by a value ends the current
 * challenge and becomes the next scheme. Reader never reads past the end: there Peek gives '\0'
 * and tokens come back empty, and Parse treats that as the point to stop.
 */
#include "platform/foundation/AuthenticateChallenge.h"

#include "platform/foundation/HeaderFieldRules.h"
#include "platform/runtime/Text.h"

#include <string_view>

namespace Platform::Foundation {

namespace {
// Holds a view, so the parsed string must outlive the Reader; Parse's fieldValue does.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}
    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }
    bool AtEnd() const { return at_ >= text_.size(); }
    // '\0' at the end is neither a separator nor a token character, so every loop that peeks stops
    // there.
    char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
    void Skip() { ++at_; }
    std::string Token() {
        std::size_t start = at_;
        while (at_ < text_.size() && HeaderFieldRules::IsTokenChar(text_[at_])) ++at_;
        return std::string(text_.substr(start, at_ - start));
    }
    // A token68 or a token: letters, digits and "-._~+/" followed by any "=".
    std::string Token68() {
        std::size_t start = at_;
        while (at_ < text_.size() && (HeaderFieldRules::IsTokenChar(text_[at_]) || text_[at_] == '/')) ++at_;
        while (at_ < text_.size() && text_[at_] == '=') ++at_;
        return std::string(text_.substr(start, at_ - start));
    }
    std::string Quoted() {
        std::string value;
        // A backslash takes the next character literally, so "a\"b" in quotes reads as a"b. An
        // unclosed quote takes the rest of the text.
        Skip();  // the opening quote
        while (!AtEnd() && Peek() != '"') {
            if (Peek() == '\\') Skip();
            if (!AtEnd()) value += text_[at_++];
        }
        if (!AtEnd()) Skip();
        return value;
    }
    std::size_t Position() const { return at_; }
    void Rewind(std::size_t position) { at_ = position; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};
}  // namespace

std::vector<AuthenticateChallenge> AuthenticateChallenge::Parse(const std::string& fieldValue) {
    std::vector<AuthenticateChallenge> challenges;
    Reader reader(fieldValue);
    for (;;) {
        while (reader.Peek() == ',' || reader.Peek() == ' ' || reader.Peek() == '\t') reader.Skip();
        if (reader.AtEnd()) return challenges;
        AuthenticateChallenge challenge;
        challenge.scheme = reader.Token();
        // A character that cannot start a scheme ends the parse, keeping the challenges already
        // read.
        if (challenge.scheme.empty()) return challenges;
        bool first = true;
        // Parameters (name=value, comma-separated), or one token68 right after the scheme,
        // until a bare token starts the next challenge.
        for (;; first = false) {
            reader.SkipSpace();
            std::size_t start = reader.Position();
            std::string name = reader.Token();
            reader.SkipSpace();
            // A parameter needs a name, then "=", then a value that is neither "=", "," nor the
            // end. In "Basic abc==", "abc" is followed by "=", but the next character is another
            // "=", so it is not a parameter.
            bool parameter = !name.empty() && reader.Peek() == '=';
            if (parameter) {
                reader.Skip();
                reader.SkipSpace();
                parameter = reader.Peek() != '=' && reader.Peek() != ',' && !reader.AtEnd();
            }
            if (!parameter) {
                reader.Rewind(start);
                // Only right after the scheme can a token68 stand alone, and only when the end or
                // a comma follows it. "abc==" qualifies, is consumed and is not stored. In
                // "Negotiate abc Basic", "abc" is followed by "B", so the cursor rewinds and "abc"
                // becomes the next scheme.
                if (first && !reader.Token68().empty()) {
                    reader.SkipSpace();
                    if (reader.AtEnd() || reader.Peek() == ',') break;
                }
                reader.Rewind(start);
                break;
            }
            // Unquoted values are read as token68, so they may hold "/" and trailing "=". realm
            // matches in any case, and a later realm replaces an earlier one.
            std::string value = reader.Peek() == '"' ? reader.Quoted() : reader.Token68();
            if (Runtime::Text::EqualsIgnoringCase(name, "realm")) challenge.realm = value;
            reader.SkipSpace();
            // Anything but a comma after a value ends the challenge: in "Basic realm=a b", "b"
            // starts the next one.
            if (reader.Peek() != ',') break;
            reader.Skip();
        }
        challenges.push_back(std::move(challenge));
    }
}

}  // namespace Platform::Foundation
