#include "platform/sentry/FunctionName.h"

#include <cctype>
#include <regex>
#include <utility>
#include <vector>

namespace Platform::Sentry {

namespace {
// Operators whose angle brackets or parentheses would upset the balancing below stand in for
// themselves as bytes no demangled name holds, and are put back at the end.
const std::pair<const char*, const char*> Operators[] = {
    {"operator<=>", "operator\x01=\x02"}, {"operator->", "operator\x03"}, {"operator<<", "operator\x01\x01"},
    {"operator>>", "operator\x02\x02"},   {"operator<", "operator\x01"},  {"operator>", "operator\x02"},
    {"operator()", "operator\x04"},
};

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Each outermost OPEN...CLOSE group replaced by what REPLACE makes of its inside. A close
// without an open stays as it is, and so does a group left open at the end.
template <typename Replace>
std::string ReplaceGroups(const std::string& text, char open, char close, Replace replace) {
    std::string result;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == open) {
            if (depth++ == 0) start = i;
        } else if (c == close && depth > 0) {
            if (--depth == 0) result += replace(text.substr(start + 1, i - start - 1));
        } else if (depth == 0) {
            result += c;
        }
    }
    if (depth > 0) result += text.substr(start);
    return result;
}

// Splits at white space outside any bracket pair.
std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::string token;
    std::vector<char> closers;
    for (char c : text) {
        if (c == '(' || c == '[' || c == '{' || c == '<') {
            closers.push_back(c == '(' ? ')' : c == '[' ? ']' : c == '{' ? '}' : '>');
        } else if (!closers.empty() && c == closers.back()) {
            closers.pop_back();
        } else if (closers.empty() && std::isspace(static_cast<unsigned char>(c))) {
            if (!token.empty()) tokens.push_back(std::move(token));
            token.clear();
            continue;
        }
        token += c;
    }
    if (!token.empty()) tokens.push_back(std::move(token));
    return tokens;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void TrimRight(std::string& text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
}
}  // namespace

std::string FunctionName::Short(const std::string& signature) {
    // Never destroyed: a report's frames may still be named on the sender's naming thread, which
    // the close leaves behind when it runs out of time, while the process runs its exit handlers.
    // GCC's suffixes for the parts of a function it split off or cloned.
    static const std::regex& clone = *new std::regex(R"(\s*\[clone [^\]]*\])");
    // GCC's and Clang's names of lambdas.
    static const std::regex& lambda = *new std::regex(R"(\{lambda\(.*?\)#\d+\}|\$_\d+\b)");

    std::string name = std::regex_replace(signature, clone, "");
    TrimRight(name);
    // Qualifiers of a member function.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (const char* qualifier : {" const", "&"}) {
            if (EndsWith(name, qualifier)) {
                name.erase(name.size() - std::char_traits<char>::length(qualifier));
                TrimRight(name);
                trimmed = true;
            }
        }
    }
    for (const auto& [text, stand_in] : Operators) name = ReplaceAll(std::move(name), text, stand_in);
    name = std::regex_replace(name, lambda, "lambda");

    name = ReplaceGroups(name, '(', ')', [](const std::string& inside) -> std::string {
        return inside == "anonymous namespace" ? "(anonymous namespace)" : "";
    });
    name = ReplaceGroups(name, '<', '>', [](const std::string& inside) -> std::string {
        return inside == "lambda" ? "<lambda>" : "<T>";
    });

    // What remains is the return type, if any, and the name; an operator template's arguments
    // stand apart ("std::operator<< <T>").
    std::vector<std::string> tokens = Tokens(name);
    if (tokens.empty()) return signature;
    if (tokens.size() > 1 && tokens.back() == "<T>") {
        tokens.pop_back();
        tokens.back() += " <T>";
    }
    name = tokens.back();
    for (const auto& [text, stand_in] : Operators) name = ReplaceAll(std::move(name), stand_in, text);
    return name;
}

}  // namespace Platform::Sentry
