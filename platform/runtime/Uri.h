#pragma once

#include <string>

namespace Platform::Runtime {

// An absolute URI. Text is parsed with Boost.URL; characters that may not appear in a URI
// (blanks, non-ASCII letters...) are percent-encoded first, so "https://bücher.de/a b" is
// accepted. An absolute file path stands for the file URI of that path.
class Uri {
public:
    // FormatException for a relative or malformed text.
    explicit Uri(const std::string& text);

    // The text as one URI component: RFC 3986's unreserved characters stay, every other byte is
    // written as "%" and two upper-case hexadecimal digits.
    static std::string EscapeDataString(const std::string& text);
    // The text with its percent-escapes decoded; a text with a malformed escape is returned as it is.
    static std::string UnescapeDataString(const std::string& text);

    // Lower case ("https", "file").
    std::string Scheme() const { return scheme_; }
    // The host in lower case, percent-decoded; a name with letters outside ASCII in its normalised
    // Unicode form ("bücher.de"); IPv6 in brackets.
    std::string Host() const { return host_; }
    // The ASCII (punycode) form of the host.
    std::string IdnHost() const { return idnHost_; }
    // IdnHost without the brackets of an IPv6 literal: the name to resolve or connect to.
    std::string DnsSafeHost() const;
    // What stands before "@" in the authority ("user:secret"), percent-encoded as written; "" when none.
    std::string UserInfo() const { return userInfo_; }
    // The explicit port, else the scheme's default (443 https, 80 http), else -1.
    int Port() const;
    bool IsDefaultPort() const;
    bool IsFile() const { return scheme_ == "file"; }

    // The normalised text: lower-case scheme, ASCII host, no default port, "/" for an empty path.
    std::string AbsoluteUri() const;
    // The encoded path ("/" when empty) and "?" with the query when there is one.
    std::string PathAndQuery() const;
    // The percent-decoded path (for a file URI, the file's path).
    std::string LocalPath() const;
    std::string ToString() const { return AbsoluteUri(); }

    bool operator==(const Uri& other) const { return AbsoluteUri() == other.AbsoluteUri(); }

private:
    int DefaultPort() const;

    std::string scheme_;
    bool hasAuthority_ = false;
    std::string userInfo_;  // encoded, without "@"
    std::string host_;
    std::string idnHost_;
    bool ipv6_ = false;
    int port_ = -1;  // explicit port, -1 when none
    std::string path_;  // encoded
    bool hasQuery_ = false;
    std::string query_;  // encoded, without "?"
    bool hasFragment_ = false;
    std::string fragment_;  // encoded, without "#"
    std::string localPath_;
};

}  // namespace Platform::Runtime
