/*
 * Turns a properties dictionary into a cookie. cookieWithProperties checks that a name, a value
 * and a domain source are present, then copies the dictionary. The constructor reads each field
 * from that copy and keeps the defaults for anything absent. Values may arrive as text or as typed
 * objects (NSNumber, NSURL, NSDate), and the helpers accept either form where the code allows it.
 */
#include "platform/foundation/NSHTTPCookie.h"

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/Text.h"

namespace Platform::Foundation {

namespace {
// A flag is set by its key's presence, unless its text says otherwise.
bool Flag(const NSDictionary& properties, const std::string& key) {
    auto value = properties.objectForKey(key);
    if (!value) return false;
    // Numbers go by their boolean value. Text is false only for "FALSE" in any case or for "0", so
    // "TRUE", "yes" or even an empty string set the flag, and any other kind of object sets it
    // too.
    if (auto number = std::dynamic_pointer_cast<NSNumber>(value)) return number->boolValue();
    if (auto text = std::dynamic_pointer_cast<NSString>(value))
        return !Runtime::Text::EqualsIgnoringCase(text->string(), "FALSE") && text->string() != "0";
    return true;
}

std::shared_ptr<NSURL> OriginURL(const NSDictionary& properties) {
    if (auto url = properties.objectForKey<NSURL>(NSHTTPCookieOriginURL)) return url;
    if (auto text = properties.stringForKey(NSHTTPCookieOriginURL)) return NSURL::URLWithString(*text);
    return nullptr;
}
}  // namespace

std::shared_ptr<NSHTTPCookie> NSHTTPCookie::cookieWithProperties(const NSDictionary& properties) {
    // Name and value must be NSString. An empty string still passes; only a missing key or a value
    // of another kind fails.
    if (!properties.stringForKey(NSHTTPCookieName) || !properties.stringForKey(NSHTTPCookieValue)) return nullptr;
    auto origin = OriginURL(properties);
    if (!properties.stringForKey(NSHTTPCookieDomain) && !(origin && !origin->host().empty())) return nullptr;
    // Because of the copy, later changes to a mutable dictionary passed in do not reach the
    // cookie.
    return std::make_shared<NSHTTPCookie>(NSDictionary::dictionaryWithDictionary(properties));
}

NSHTTPCookie::NSHTTPCookie(std::shared_ptr<NSDictionary> properties) : properties_(std::move(properties)) {
    const NSDictionary& p = *properties_;
    name_ = p.stringForKey(NSHTTPCookieName).value_or("");
    value_ = p.stringForKey(NSHTTPCookieValue).value_or("");
    if (auto domain = p.stringForKey(NSHTTPCookieDomain)) {
        domain_ = *domain;
    } else if (auto origin = OriginURL(p)) {
        domain_ = origin->host();
    }
    // An empty Path string is ignored, leaving the default "/".
    if (auto path = p.stringForKey(NSHTTPCookiePath); path && !path->empty()) path_ = *path;
    if (auto version = p.objectForKey<NSNumber>(NSHTTPCookieVersion)) {
        version_ = static_cast<unsigned>(version->intValue());
    } else if (auto text = p.stringForKey(NSHTTPCookieVersion)) {
        // Version text that does not parse becomes 0.
        version_ = static_cast<unsigned>(Runtime::Text::TryParseInt32(*text).value_or(0));
    }
    comment_ = p.stringForKey(NSHTTPCookieComment);
    if (auto url = p.objectForKey<NSURL>(NSHTTPCookieCommentURL)) {
        commentURL_ = url;
    } else if (auto text = p.stringForKey(NSHTTPCookieCommentURL)) {
        commentURL_ = NSURL::URLWithString(*text);
    }
    // Only an NSDate counts here. A textual Expires leaves the cookie session-only.
    expires_ = p.objectForKey<NSDate>(NSHTTPCookieExpires);
    secure_ = Flag(p, NSHTTPCookieSecure);
    httpOnly_ = Flag(p, NSHTTPCookieHTTPOnly);
}

}  // namespace Platform::Foundation
