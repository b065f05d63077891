/*
 * Matches one AppleScript statement against a fixed shape. Callers call Words, String and End in
 * the order the statement should have, and each one skips blanks first and advances the same
 * position. Any mismatch goes through Fail, which reports the position reached at that point.
 */
#include "platform/tools/osascript/AppleScriptScanner.h"

#include "platform/tools/common/ToolError.h"

#include <cctype>

namespace Platform::Tools {

AppleScriptScanner::AppleScriptScanner(std::string_view text) : text_(text) {}

void AppleScriptScanner::Words(std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
        SkipBlanks();
        const std::string_view rest = text_.substr(position_);
        // The word must be followed by the end or a character that cannot continue a word, so
        // "tell" does not match "teller".
        const bool matches = rest.starts_with(word) &&
                             (rest.size() == word.size() || !IsWordCharacter(rest[word.size()]));
        if (!matches) {
            Fail("expected \"" + std::string(word) + "\"");
        }
        position_ += word.size();
    }
}

std::string AppleScriptScanner::String() {
    SkipBlanks();
    if (position_ >= text_.size() || text_[position_] != '"') {
        Fail("expected a string");
    }
    // The opening quote's offset is kept so that an unterminated string is reported there.
    const std::size_t start = position_++;
    std::string value;
    while (position_ < text_.size()) {
        const char c = text_[position_++];
        if (c == '"') {
            return value;
        }
        if (c == '\\') {
            // A backslash at the very end falls through to the unterminated-string failure.
            if (position_ >= text_.size()) {
                break;
            }
            const char escaped = text_[position_];
            if (escaped != '\\' && escaped != '"') {
                // Steps back so the reported offset is that of the backslash.
                --position_;
                Fail(std::string("unsupported escape \\") + escaped + " in a string");
            }
            ++position_;
            value += escaped;
        } else {
            value += c;
        }
    }
    position_ = start;
    Fail("unterminated string");
}

void AppleScriptScanner::End() {
    SkipBlanks();
    if (position_ != text_.size()) {
        Fail("expected the end of the statement");
    }
}

bool AppleScriptScanner::IsWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

void AppleScriptScanner::SkipBlanks() {
    // Only spaces and tabs count as blanks; a line break is not skipped, so End fails on it.
    while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t')) {
        ++position_;
    }
}

void AppleScriptScanner::Fail(const std::string& what) const {
    throw ToolError(std::to_string(position_) + ": syntax error: " + what + " (-2741)");
}

} // namespace Platform::Tools
