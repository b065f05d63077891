/*
 * Decides whether a request goes through an HTTP proxy, builds the Basic Proxy-Authorization
 * value, and finds a Basic challenge among Proxy-Authenticate values.
 */
#include "platform/http/HttpProxyRoute.h"

#include "platform/http/HttpConnectionSettings.h"
#include "platform/http/IWebProxy.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Text.h"

#include <openssl/evp.h>

namespace Platform::Http {

using Runtime::Text;
using Runtime::Uri;

HttpProxyRoute::HttpProxyRoute(Uri uri, std::shared_ptr<ICredentials> credentials)
    : uri_(std::move(uri)), host_(uri_.DnsSafeHost()), port_(uri_.Port()), credentials_(std::move(credentials)) {}

std::optional<HttpProxyRoute> HttpProxyRoute::For(const HttpConnectionSettings& settings, const Uri& destination) {
    const auto& proxy = settings.Proxy;
    // Each early none means a direct connection; IsBypassed is asked before GetProxy.
    if (!settings.UseProxy || !proxy || proxy->IsBypassed(destination)) return std::nullopt;
    auto uri = proxy->GetProxy(destination);
    // A proxy URI equal to the destination also means going direct.
    if (!uri || *uri == destination) return std::nullopt;
    if (uri->Scheme() != "http")
        throw Runtime::NotSupportedException("The proxy scheme '" + uri->Scheme() +
                                             "' is not supported. Only 'http' proxies are supported.");
    return HttpProxyRoute(std::move(*uri), proxy->Credentials());
}

std::optional<std::string> HttpProxyRoute::BasicAuthorization() const {
    if (!credentials_) return std::nullopt;
    auto credential = credentials_->GetCredential(uri_, "Basic");
    if (!credential) return std::nullopt;
    const std::string pair = credential->UserName + ":" + credential->Password;
    // Base64 needs 4 characters for every 3 input bytes, rounded up, plus one for the NUL that
    // EVP_EncodeBlock writes: "u:p" (3 bytes) needs 4 + 1.
    std::string encoded(4 * ((pair.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                 reinterpret_cast<const unsigned char*>(pair.data()), static_cast<int>(pair.size()));
    // The returned length counts only the base64 characters, so this drops the NUL.
    encoded.resize(static_cast<std::size_t>(length));
    return "Basic " + encoded;
}

bool HttpProxyRoute::OffersBasic(const std::vector<std::string>& proxyAuthenticate) {
    // A challenge begins a value, or follows a comma: its scheme, then a blank or the end.
    for (const auto& value : proxyAuthenticate) {
        std::size_t start = 0;
        // The <= lets an empty value still yield one empty part to check.
        while (start <= value.size()) {
            std::size_t comma = value.find(',', start);
            std::string part(Text::Trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
            // Only the first word of each part is compared: in "Digest realm=a, Basic realm=b" the
            // second part matches, while a parameter part such as "qop=auth" never does.
            if (Text::EqualsIgnoringCase(part.substr(0, part.find_first_of(" \t")), "Basic")) return true;
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return false;
}

}  // namespace Platform::Http
