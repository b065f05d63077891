#pragma once

#include <memory>
#include <optional>
#include <string>

namespace Platform::Foundation {
class NSHTTPCookie;
}

namespace Quillnote::Html::Mac {

// A platform cookie written back as the text of a Set-Cookie header value: name=value, then
// path, domain, version, and what else the cookie has, each segment after "; ", keyed by the
// platform's cookie-property names ("httponly" for the HTTP-only flag), without quoting.
class CookieHeaderText {
public:
    CookieHeaderText() = delete;

    static std::string GetHeaderValue(const Platform::Foundation::NSHTTPCookie& cookie);
    // Appends "; " unless text is empty, the key, and "=" with the value when there is one.
    static void AppendSegment(std::string& text, const std::string& key, const std::optional<std::string>& value);
};

}  // namespace Quillnote::Html::Mac
