#pragma once

#include "platform/foundation/NSObject.h"

#include <memory>
#include <optional>
#include <string>

namespace Platform::Foundation {

class NSDate;
class NSDictionary;
class NSURL;

// Keys of a cookie's properties dictionary.
inline const std::string NSHTTPCookieName = "Name";
inline const std::string NSHTTPCookieValue = "Value";
inline const std::string NSHTTPCookieOriginURL = "OriginURL";
inline const std::string NSHTTPCookieVersion = "Version";
inline const std::string NSHTTPCookieDomain = "Domain";
inline const std::string NSHTTPCookiePath = "Path";
inline const std::string NSHTTPCookieSecure = "Secure";
inline const std::string NSHTTPCookieExpires = "Expires";
inline const std::string NSHTTPCookieComment = "Comment";
inline const std::string NSHTTPCookieCommentURL = "CommentURL";
inline const std::string NSHTTPCookieDiscard = "Discard";
inline const std::string NSHTTPCookieMaximumAge = "Max-Age";
inline const std::string NSHTTPCookieHTTPOnly = "HttpOnly";

// One cookie, immutable, described by its properties dictionary: NSString values except
// Expires (NSDate) and OriginURL (NSURL or NSString). Max-Age and Discard stay as the server
// wrote them; the expiry already accounts for Max-Age.
class NSHTTPCookie : public NSObject {
public:
    // nullptr when the properties lack a name, a value, or a domain (Domain or OriginURL).
    static std::shared_ptr<NSHTTPCookie> cookieWithProperties(const NSDictionary& properties);

    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    // With a leading "." when the cookie goes to subdomains too.
    const std::string& domain() const { return domain_; }
    const std::string& path() const { return path_; }
    unsigned version() const { return version_; }
    const std::optional<std::string>& comment() const { return comment_; }
    const std::shared_ptr<NSURL>& commentURL() const { return commentURL_; }
    // None for a cookie that ends with the session.
    const std::shared_ptr<NSDate>& expiresDate() const { return expires_; }
    bool isSessionOnly() const { return !expires_; }
    bool isSecure() const { return secure_; }
    bool isHTTPOnly() const { return httpOnly_; }
    const std::shared_ptr<NSDictionary>& properties() const { return properties_; }

    explicit NSHTTPCookie(std::shared_ptr<NSDictionary> properties);

private:
    std::shared_ptr<NSDictionary> properties_;
    std::string name_;
    std::string value_;
    std::string domain_;
    std::string path_ = "/";
    unsigned version_ = 0;
    std::optional<std::string> comment_;
    std::shared_ptr<NSURL> commentURL_;
    std::shared_ptr<NSDate> expires_;
    bool secure_ = false;
    bool httpOnly_ = false;
};

}  // namespace Platform::Foundation
