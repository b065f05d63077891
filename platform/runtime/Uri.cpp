/*
 * Parses text into a Uri. It trims blanks, turns absolute paths into file URIs, percent-encodes
 * bytes that cannot appear in a URI and hands the result to Boost.URL. From the parsed url it
 * keeps the lowered scheme, the path, the host in an ASCII form for connections (idnHost_) and a
 * display form (host_), a checked port, the query, the fragment and a decoded local path. The
 * accessors rebuild strings from these fields and leave out the default ports of http and https.
 */
#include "platform/runtime/Uri.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Text.h"

#include <boost/url.hpp>
#include <idn2.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

namespace Platform::Runtime {

namespace urls = boost::urls;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Percent-encodes what can never stand in a URI, so that text typed by people (blanks,
// letters outside ASCII) parses; everything else, "%" included, is left for the parser to judge.
std::string EncodeIllegalCharacters(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string result;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Bytes up to and including space, and every byte from DEL up (which covers each byte of a
        // non-ASCII UTF-8 letter), are escaped, as are the listed delimiters: "é" becomes
        // "%C3%A9".
        if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr) {
            result += '%';
            result += hex[byte >> 4];
            result += hex[byte & 0xF];
        } else {
            result += c;
        }
    }
    return result;
}

bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ToAsciiHost(const std::string& host, const std::string& text) {
    // Boost has already decoded percent escapes in the host, so an ASCII name only needs lowering.
    if (IsAscii(host)) return Text::ToLower(host);
    char* output = nullptr;
    int rc = idn2_to_ascii_8z(host.c_str(), &output, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    // The owner frees the buffer with idn2_free on every return, the throwing one included; the
    // returned string is copied from output before that happens.
    std::unique_ptr<char, void (*)(void*)> owned(output, idn2_free);
    if (rc != IDN2_OK)
        throw FormatException("Invalid URI: the host of '" + text + "' is not a valid name: " + idn2_strerror(rc));
    return output;
}

// The normalised Unicode form (lower case, NFC) of a host given with letters outside ASCII.
std::string ToUnicodeHost(const std::string& asciiHost, const std::string& fallback) {
    char* output = nullptr;
    int rc = idn2_to_unicode_8z8z(asciiHost.c_str(), &output, 0);
    std::unique_ptr<char, void (*)(void*)> owned(output, idn2_free);
    // When libidn2 cannot convert back, the host as decoded from the text is kept.
    return rc == IDN2_OK ? std::string(output) : fallback;
}

}  // namespace

Uri::Uri(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    // Only space, tab, CR and LF are trimmed here, fewer bytes than Text::Trim removes.
    std::string trimmed = text.substr(first, last - first);
    if (trimmed.empty()) throw FormatException("Invalid URI: the URI is empty.");

    std::string encoded;
    if (trimmed.front() == '/') {
        // An absolute path: the file URI of that path.
        encoded = "file://" + urls::encode(trimmed, urls::pchars + '/');
    } else {
        encoded = EncodeIllegalCharacters(trimmed);
    }
    auto parsed = urls::parse_uri(encoded);
    // parse_uri needs a scheme, so relative references fail here.
    if (!parsed) throw FormatException("Invalid URI: '" + text + "' is not an absolute URI.");

    // After an authority the path must be empty or start with "/"; Boost 1.81 lets
    // "host:12ab/" through as port "12" and path "ab/".
    if (parsed->has_authority() && !parsed->encoded_path().empty() && !parsed->encoded_path().starts_with('/'))
        throw FormatException("Invalid URI: '" + text + "' is not an absolute URI.");

    urls::url url(*parsed);
    scheme_ = Text::ToLower(url.scheme());
    hasAuthority_ = url.has_authority();
    // Dot segments are removed only from paths that follow an authority.
    if (hasAuthority_) url.normalize_path();
    if (url.has_userinfo()) userInfo_ = std::string(url.encoded_userinfo());

    switch (url.host_type()) {
        case urls::host_type::ipv6:
        case urls::host_type::ipvfuture:
            ipv6_ = true;
            // An IP literal keeps its brackets; DnsSafeHost removes them.
            host_ = Text::ToLower(url.encoded_host());
            idnHost_ = host_;
            break;
        case urls::host_type::ipv4:
            host_ = idnHost_ = std::string(url.encoded_host());
            break;
        case urls::host_type::name: {
            std::string decoded = url.host();
            idnHost_ = ToAsciiHost(decoded, text);
            // For a non-ASCII name, idnHost_ holds the ASCII form and host_ holds the Unicode form
            // converted back from it.
            host_ = IsAscii(decoded) ? idnHost_ : ToUnicodeHost(idnHost_, decoded);
            break;
        }
        default:
            break;
    }

    // An empty port, as in "host:/", is skipped, so the scheme's default port applies.
    if (url.has_port() && !url.port().empty()) {
        auto digits = url.port();
        int value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Boost admits any run of digits, so "99999" gets this far and is refused by the range
        // check.
        if (error != std::errc() || end != digits.data() + digits.size() || value > 65535)
            throw FormatException("Invalid URI: the port of '" + text + "' is not valid.");
        port_ = value;
    }

    path_ = std::string(url.encoded_path());
    if (path_.empty() && (hasAuthority_ || IsFile())) path_ = "/";
    hasQuery_ = url.has_query();
    if (hasQuery_) query_ = std::string(url.encoded_query());
    hasFragment_ = url.has_fragment();
    if (hasFragment_) fragment_ = std::string(url.encoded_fragment());

    localPath_ = urls::pct_string_view(path_).decode();
    if (IsFile() && !host_.empty() && host_ != "localhost") localPath_ = "//" + host_ + localPath_;
}

std::string Uri::EscapeDataString(const std::string& text) { return urls::encode(text, urls::unreserved_chars); }

std::string Uri::UnescapeDataString(const std::string& text) {
    auto escaped = urls::make_pct_string_view(text);
    if (!escaped) return text;
    return escaped->decode();
}

std::string Uri::DnsSafeHost() const {
    if (ipv6_ && idnHost_.size() >= 2 && idnHost_.front() == '[' && idnHost_.back() == ']')
        return idnHost_.substr(1, idnHost_.size() - 2);
    return idnHost_;
}

int Uri::DefaultPort() const {
    if (scheme_ == "https") return 443;
    if (scheme_ == "http") return 80;
    return -1;
}

int Uri::Port() const { return port_ >= 0 ? port_ : DefaultPort(); }

// No explicit port, or one equal to the scheme's default, counts as default.
bool Uri::IsDefaultPort() const { return port_ < 0 || port_ == DefaultPort(); }

std::string Uri::AbsoluteUri() const {
    std::string result = scheme_ + ":";
    if (hasAuthority_ || IsFile()) {
        result += "//";
        if (!userInfo_.empty()) result += userInfo_ + "@";
        result += idnHost_;
        if (!IsDefaultPort()) result += ":" + std::to_string(port_);
    }
    result += path_;
    if (hasQuery_) result += "?" + query_;
    if (hasFragment_) result += "#" + fragment_;
    return result;
}

std::string Uri::PathAndQuery() const { return hasQuery_ ? path_ + "?" + query_ : path_; }

std::string Uri::LocalPath() const { return localPath_; }

}  // namespace Platform::Runtime
