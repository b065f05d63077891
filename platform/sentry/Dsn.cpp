/*
 * Parses a DSN with Boost.URL and rejects anything that cannot address an envelope endpoint. The
 * endpoint URL and the auth header are then built from the stored parts.
 */
#include "platform/sentry/Dsn.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>

namespace Platform::Sentry {

namespace {
bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}
}  // namespace

std::optional<Dsn> Dsn::Parse(const std::string& text) {
    auto parsed = boost::urls::parse_absolute_uri(text);
    if (!parsed) return std::nullopt;
    const boost::urls::url_view& url = *parsed;

    Dsn dsn;
    dsn.original_ = text;
    dsn.scheme_ = std::string(url.scheme());
    std::transform(dsn.scheme_.begin(), dsn.scheme_.end(), dsn.scheme_.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The scheme is compared after lower-casing, so "HTTPS" is accepted and stored as "https".
    if (dsn.scheme_ != "http" && dsn.scheme_ != "https") return std::nullopt;
    if (!url.has_authority() || !url.has_userinfo() || url.has_query() || url.has_fragment()) return std::nullopt;

    dsn.publicKey_ = url.user();
    if (dsn.publicKey_.empty()) return std::nullopt;
    if (url.has_password()) dsn.secretKey_ = url.password();

    dsn.host_ = std::string(url.encoded_host());
    if (dsn.host_.empty()) return std::nullopt;

    if (url.has_port()) {
        std::string port(url.port());
        // Allowing at most five digits keeps std::stoi within int range. The range check below
        // then rejects "0" and "70000".
        if (!AllDigits(port) || port.size() > 5) return std::nullopt;
        dsn.port_ = std::stoi(port);
        if (dsn.port_ < 1 || dsn.port_ > 65535) return std::nullopt;
    }

    std::string path(url.encoded_path());
    // The last path segment is the project id and everything before its slash is the prefix:
    // "/sentry/42" gives "/sentry" and "42", and "/42" gives "" and "42".
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    dsn.projectId_ = path.substr(slash + 1);
    if (!AllDigits(dsn.projectId_)) return std::nullopt;
    dsn.pathPrefix_ = path.substr(0, slash);
    return dsn;
}

std::string Dsn::EnvelopeUrl() const {
    std::string url = scheme_ + "://" + host_;
    // A port of 0 means the DSN named none, so the scheme's default port applies.
    if (port_ != 0) url += ":" + std::to_string(port_);
    return url + pathPrefix_ + "/api/" + projectId_ + "/envelope/";
}

std::string Dsn::AuthHeader(const std::string& client) const {
    std::string header = "Sentry sentry_version=7, sentry_client=" + client + ", sentry_key=" + publicKey_;
    if (!secretKey_.empty()) header += ", sentry_secret=" + secretKey_;
    return header;
}

}  // namespace Platform::Sentry
