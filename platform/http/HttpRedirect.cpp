/*
 * Decides whether a response is a redirect to follow and, if it is, rewrites the request for the
 * next hop. Of checks, in order: the redirect switch and the status, then the Location header,
 * then the hop count. It then resolves the first Location against the request's URI and refuses
 * targets that are not http or https, and any move from https to http. ApplyTo then changes the
 * method and content when needed, drops Authorization and sets the new URI. The caller keeps the
 * hop count and passes it back in.
 */
#include "platform/http/HttpRedirect.h"

#include "platform/http/HttpConnectionSettings.h"
#include "platform/http/HttpRequestMessage.h"
#include "platform/http/HttpResponseMessage.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <string>
#include <vector>

namespace Platform::Http {

using Runtime::Uri;

namespace {

// Only these five codes are followed; Of returns no redirect for any other status, 300 and 304
// included.
bool IsRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The absolute target of a Location header, resolved against the URI that answered.
std::optional<Uri> ResolveLocation(const Uri& base, const std::string& location) {
    try {
        std::string baseText = base.AbsoluteUri();  // the views below point into it
        auto parsedBase = boost::urls::parse_uri(baseText);
        auto reference = boost::urls::parse_uri_reference(location);
        if (parsedBase && reference) {
            boost::urls::url target;
            if (boost::urls::resolve(*parsedBase, *reference, target)) return Uri(std::string(target.buffer()));
        }
        // When either parse or the resolve fails, the Location text is taken as it stands; if the
        // Uri constructor throws, the catch below yields no target.
        return Uri(location);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<HttpRedirect> HttpRedirect::Of(const HttpRequestMessage& request, const HttpResponseMessage& response,
                                             int redirectsSoFar, const HttpConnectionSettings& settings) {
    int status = response.StatusCode();
    if (!settings.AllowAutoRedirect || !IsRedirectStatus(status)) return std::nullopt;
    std::vector<std::string> locations;
    // Only the first Location value is used.
    if (!response.Headers().TryGetValues("Location", locations) || locations.empty()) return std::nullopt;
    // redirectsSoFar counts hops already followed: with a limit of 3, hops 0 to 2 pass and the
    // fourth (redirectsSoFar 3) is refused; a limit of 0 refuses all.
    if (redirectsSoFar >= settings.MaxAutomaticRedirections) return std::nullopt;
    const Uri& current = *request.RequestUri();
    auto target = ResolveLocation(current, locations.front());
    if (!target || (target->Scheme() != "http" && target->Scheme() != "https")) return std::nullopt;
    // Never from https down to plain http.
    if (current.Scheme() == "https" && target->Scheme() == "http") return std::nullopt;

    bool isPost = request.Method() == HttpMethod::Post();
    // Examples: POST after 302 becomes GET, PUT after 302 keeps PUT, HEAD after 303 stays HEAD,
    // and 307 or 308 never change the method.
    bool toGet = ((status == 301 || status == 302) && isPost) || (status == 303 && request.Method() != HttpMethod::Head());
    return HttpRedirect(std::move(*target), toGet);
}

void HttpRedirect::ApplyTo(HttpRequestMessage& request) const {
    if (changesToGet_) {
        request.SetMethod(HttpMethod::Get());
        // The content goes with the method, so the GET carries no body.
        request.SetContent(nullptr);
    }
    // Removed on every hop, whether the host changes or not, so the new target never receives the
    // credentials set for the old one.
    request.Headers().Remove("Authorization");
    request.SetRequestUri(target_);
}

}  // namespace Platform::Http
