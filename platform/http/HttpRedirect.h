#pragma once

#include "platform/runtime/Uri.h"

#include <optional>

namespace Platform::Http {

class HttpRequestMessage;
class HttpResponseMessage;
struct HttpConnectionSettings;

// A redirect the socket handler follows: where the next request goes, and whether it turns
// into a GET without content.
class HttpRedirect {
public:
    // The redirect to follow after the response to the request, or none: the status is not
    // 301, 302, 303, 307 or 308, there is no Location, redirects are off or redirectsSoFar has
    // reached the limit, the Location is not an http or https URI, or it would lead from https
    // to plain http. A relative Location is resolved against the request's URI.
    static std::optional<HttpRedirect> Of(const HttpRequestMessage& request, const HttpResponseMessage& response,
                                          int redirectsSoFar, const HttpConnectionSettings& settings);

    const Runtime::Uri& Target() const { return target_; }
    // A POST after 301 or 302, and anything but HEAD after 303, is sent again as a GET.
    bool ChangesToGet() const { return changesToGet_; }

    // Makes the request the next one: the target, GET without content when the method changes,
    // and no Authorization header.
    void ApplyTo(HttpRequestMessage& request) const;

private:
    HttpRedirect(Runtime::Uri target, bool changesToGet) : target_(std::move(target)), changesToGet_(changesToGet) {}

    Runtime::Uri target_;
    bool changesToGet_;
};

}  // namespace Platform::Http
