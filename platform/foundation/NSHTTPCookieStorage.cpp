/*
 * Keeps cookies inside a libcurl share handle and rebuilds NSHTTPCookie objects from it on demand.
 * Sessions attach CurlShare() to their transfers, so libcurl stores and sends the cookies itself.
 * A private easy handle bound to the same share serves only to list them. libcurl's list lacks
 * some attributes, so NoteSetCookie records those per (domain, path, name), and Read merges them
 * in as it turns each listed line into a properties dictionary. The share's mutex array,
 * controlMutex_ and extrasMutex_ each guard their own state.
 */
#include "platform/foundation/NSHTTPCookieStorage.h"

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSHTTPCookie.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/Text.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <string_view>

namespace Platform::Foundation {

using Runtime::Text;

// Holds one mutex per libcurl lock-data kind, so cookie and public-suffix data lock independently.
// It lives behind a unique_ptr, so the address given to the share as user data stays put.
struct NSHTTPCookieStorage::ShareLocks {
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
};

namespace {
// libcurl calls this before touching shared data. The access mode is ignored, so shared and
// exclusive access both take the same exclusive mutex.
void Lock(CURL*, curl_lock_data data, curl_lock_access, void* locks) {
    static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(locks)->at(data).lock();
}

void Unlock(CURL*, curl_lock_data data, void* locks) {
    static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(locks)->at(data).unlock();
}

// Always returns at least one part: "a;;b" gives "a", "", "b", and an empty text gives one empty
// part. The parts are views into text, so text must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text = text.substr(at + 1);
    }
}

// The directory of the request path, slash included: where a cookie without a Path attribute
// applies (libcurl's form of RFC 6265's default path).
std::string DefaultPath(const std::string& path) {
    auto slash = path.rfind('/');
    // "/shop/cart" gives "/shop/". A path with no slash, including an empty one, gives "/".
    return slash == std::string::npos ? "/" : path.substr(0, slash + 1);
}

// RFC 6265 5.1.4.
bool PathMatches(const std::string& requestPath, const std::string& cookiePath) {
    // The cookie path must be a prefix and must end at a segment boundary. Cookie path "/shop"
    // fits "/shop" and "/shop/cart" but not "/shopping".
    if (requestPath.rfind(cookiePath, 0) != 0) return false;
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

struct NetscapeCookie {
    bool httpOnly = false;
    std::string domain;  // as libcurl writes it: "." first when it goes to subdomains
    bool tailMatch = false;
    std::string path;
    bool secure = false;
    int64_t expires = 0;  // 0: ends with the session
    std::string name;
    std::string value;
};

// One line of libcurl's cookie list (the Netscape cookie-file format).
std::optional<NetscapeCookie> ParseNetscape(std::string_view line) {
    // Fields are tab-separated: domain, subdomain flag, path, secure flag, expiry in epoch
    // seconds, name, value. A line with fewer than seven fields is dropped. A leading #HttpOnly_
    // marks an HttpOnly cookie rather than a comment line.
    NetscapeCookie cookie;
    constexpr std::string_view httpOnlyPrefix = "#HttpOnly_";
    if (line.rfind(httpOnlyPrefix, 0) == 0) {
        cookie.httpOnly = true;
        line.remove_prefix(httpOnlyPrefix.size());
    }
    auto fields = Split(line, '\t');
    if (fields.size() < 7) return std::nullopt;
    cookie.domain = fields[0];
    cookie.tailMatch = fields[1] == "TRUE";
    cookie.path = fields[2];
    cookie.secure = fields[3] == "TRUE";
    // If the field does not parse, expires stays 0 and the cookie reads as session-only.
    std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), cookie.expires);
    cookie.name = fields[5];
    cookie.value = fields[6];
    return cookie;
}

// ".Example.com" becomes "example.com", the form used both for host matching and as the extras
// key.
std::string BareDomain(const std::string& domain) { return Text::ToLower(domain.rfind('.', 0) == 0 ? domain.substr(1) : domain); }
}  // namespace

NSHTTPCookieStorage::NSHTTPCookieStorage() : locks_(std::make_unique<ShareLocks>()) {
    // Global libcurl setup runs once per process, however many stores are made.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURLSH* share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, Unlock);
    // The lock callbacks receive the mutex array as their user pointer.
    curl_share_setopt(share, CURLSHOPT_USERDATA, &locks_->mutexes);
    // Only cookie and public-suffix data are shared through this handle.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_PSL);
    share_ = share;
    CURL* control = curl_easy_init();
    curl_easy_setopt(control, CURLOPT_SHARE, share);
    // An empty cookie file name turns on the cookie engine without reading any file, which
    // CURLINFO_COOKIELIST needs on this handle.
    curl_easy_setopt(control, CURLOPT_COOKIEFILE, "");
    control_ = control;
}

// The easy handle is cleaned up first because it still refers to the share, and libcurl will not
// clean up a share that is in use.
NSHTTPCookieStorage::~NSHTTPCookieStorage() {
    curl_easy_cleanup(static_cast<CURL*>(control_));
    curl_share_cleanup(static_cast<CURLSH*>(share_));
}

// Parses only enough to key the extras the way libcurl keys the cookie. The domain is the
// lowercase host, or the Domain attribute without its leading dot. The path is the Path attribute
// only when it starts with "/", otherwise the request's default path. The name is trimmed. An
// unparsable URL, or a value with no '=', records nothing.
void NSHTTPCookieStorage::NoteSetCookie(const std::string& requestURL, const std::string& headerValue) {
    auto url = NSURL::URLWithString(requestURL);
    if (!url) return;
    auto parts = Split(headerValue, ';');
    auto nameValue = Text::Trim(parts[0]);
    auto equals = nameValue.find('=');
    if (equals == std::string_view::npos) return;
    std::string name(Text::Trim(nameValue.substr(0, equals)));
    std::string domain = Text::ToLower(url->host());
    std::string path = DefaultPath(url->path());
    Extras extras;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        auto attribute = Text::Trim(parts[i]);
        auto at = attribute.find('=');
        // Attribute names are compared in lower case. A bare attribute such as "Discard" gets an
        // empty value.
        std::string key = Text::ToLower(Text::Trim(attribute.substr(0, at)));
        std::string value = at == std::string_view::npos ? std::string() : std::string(Text::Trim(attribute.substr(at + 1)));
        if (key == "domain" && !value.empty()) {
            domain = BareDomain(value);
        } else if (key == "path" && value.rfind('/', 0) == 0) {
            path = value;
        } else if (key == "max-age") {
            extras.maxAge = value;
            extras.hasMaxAge = true;
        } else if (key == "discard") {
            extras.discard = true;
        } else if (key == "comment") {
            extras.comment = value;
            extras.hasComment = true;
        } else if (key == "commenturl") {
            extras.commentURL = value;
        } else if (key == "version") {
            extras.version = value;
        }
    }
    std::lock_guard lock(extrasMutex_);
    extras_[Key{domain, path, name}] = std::move(extras);
}

// Copies libcurl's list under controlMutex_, then filters and converts the copy outside that lock.
// With a URL, it keeps cookies whose host matches, whose path matches and whose Secure flag fits
// the scheme. Without a URL, it keeps every unexpired cookie.
std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookieStorage::Read(const NSURL* url) const {
    std::vector<NetscapeCookie> held;
    {
        std::lock_guard lock(controlMutex_);
        curl_slist* list = nullptr;
        curl_easy_getinfo(static_cast<CURL*>(control_), CURLINFO_COOKIELIST, &list);
        for (curl_slist* item = list; item; item = item->next)
            if (auto cookie = ParseNetscape(item->data)) held.push_back(std::move(*cookie));
        // The list from CURLINFO_COOKIELIST belongs to the caller, so it is freed here once
        // copied.
        curl_slist_free_all(list);
    }

    std::string host = url ? Text::ToLower(url->host()) : std::string();
    std::string path = url ? url->path() : std::string();
    if (path.empty()) path = "/";
    bool https = url && Text::EqualsIgnoringCase(url->scheme(), "https");
    // Expiry is compared in whole epoch seconds, and a cookie whose expiry equals now already
    // counts as expired.
    auto now = static_cast<int64_t>(std::time(nullptr));

    std::vector<std::shared_ptr<NSHTTPCookie>> cookies;
    std::lock_guard lock(extrasMutex_);
    for (const NetscapeCookie& c : held) {
        if (c.expires != 0 && c.expires <= now) continue;
        std::string bare = BareDomain(c.domain);
        if (url) {
            // Host "a.shop.example" against tail-matching domain "shop.example" passes the suffix
            // check, and the character before the suffix is '.', so it matches. "badshop.example"
            // fails on that character.
            bool hostMatches = host == bare || (c.tailMatch && host.size() > bare.size() &&
                                                host.compare(host.size() - bare.size(), bare.size(), bare) == 0 &&
                                                host[host.size() - bare.size() - 1] == '.');
            if (!hostMatches || !PathMatches(path, c.path) || (c.secure && !https)) continue;
        }
        auto properties = std::make_shared<NSMutableDictionary>();
        properties->setObject(c.name, NSHTTPCookieName);
        properties->setObject(c.value, NSHTTPCookieValue);
        // Subdomain cookies get a leading dot, so NSHTTPCookie::domain shows that they also go to
        // subdomains.
        properties->setObject(c.tailMatch && c.domain.rfind('.', 0) != 0 ? "." + c.domain : c.domain,
                              NSHTTPCookieDomain);
        properties->setObject(c.path, NSHTTPCookiePath);
        if (c.expires != 0)
            properties->setObject(NSDate::dateWithTimeIntervalSince1970(static_cast<double>(c.expires)),
                                  NSHTTPCookieExpires);
        if (c.secure) properties->setObject("TRUE", NSHTTPCookieSecure);
        if (c.httpOnly) properties->setObject("TRUE", NSHTTPCookieHTTPOnly);
        // Version defaults to "0" and is overwritten only by a recorded version.
        properties->setObject("0", NSHTTPCookieVersion);
        // Extras are looked up by the bare lowercase domain, the same form NoteSetCookie stores.
        if (auto found = extras_.find(Key{bare, c.path, c.name}); found != extras_.end()) {
            const Extras& e = found->second;
            if (e.hasMaxAge) properties->setObject(e.maxAge, NSHTTPCookieMaximumAge);
            if (e.discard) properties->setObject("TRUE", NSHTTPCookieDiscard);
            if (e.hasComment) properties->setObject(e.comment, NSHTTPCookieComment);
            if (!e.commentURL.empty()) properties->setObject(e.commentURL, NSHTTPCookieCommentURL);
            if (!e.version.empty()) properties->setObject(e.version, NSHTTPCookieVersion);
        }
        cookies.push_back(std::make_shared<NSHTTPCookie>(properties));
    }
    // stable_sort keeps libcurl's order among cookies whose paths have equal length.
    std::stable_sort(cookies.begin(), cookies.end(),
                     [](const auto& a, const auto& b) { return a->path().size() > b->path().size(); });
    return cookies;
}

std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookieStorage::cookiesForURL(const std::shared_ptr<NSURL>& url) const {
    // A URL without a host matches nothing.
    if (!url || url->host().empty()) return {};
    return Read(url.get());
}

std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookieStorage::cookies() const { return Read(nullptr); }

}  // namespace Platform::Foundation
