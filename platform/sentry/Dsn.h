#pragma once

#include <optional>
#include <string>

namespace Platform::Sentry {

// A parsed DSN: where reports go and the key that authorises them.
class Dsn {
public:
    // None when the text is no usable DSN (scheme other than http/https, no public key,
    // no host, a bad port, no numeric project id, a query or a fragment).
    static std::optional<Dsn> Parse(const std::string& text);

    const std::string& Original() const noexcept { return original_; }
    const std::string& Scheme() const noexcept { return scheme_; }
    const std::string& PublicKey() const noexcept { return publicKey_; }
    const std::string& SecretKey() const noexcept { return secretKey_; }
    // As written in the URL (IPv6 keeps its brackets).
    const std::string& Host() const noexcept { return host_; }
    // 0 when the DSN names none.
    int Port() const noexcept { return port_; }
    // Path before the project id, without a trailing "/"; usually empty.
    const std::string& PathPrefix() const noexcept { return pathPrefix_; }
    const std::string& ProjectId() const noexcept { return projectId_; }

    // SCHEME://HOST[:PORT][PREFIX]/api/PROJECT/envelope/
    std::string EnvelopeUrl() const;
    // The X-Sentry-Auth header's value.
    std::string AuthHeader(const std::string& client) const;

private:
    Dsn() = default;

    std::string original_;
    std::string scheme_;
    std::string publicKey_;
    std::string secretKey_;
    std::string host_;
    int port_ = 0;
    std::string pathPrefix_;
    std::string projectId_;
};

}  // namespace Platform::Sentry
