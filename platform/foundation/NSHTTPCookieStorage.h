#pragma once

#include "platform/foundation/NSObject.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace Platform::Foundation {

class NSHTTPCookie;
class NSURL;

// An in-memory cookie store on libcurl's cookie engine (RFC 6265 matching, public suffixes
// through libpsl): sessions that share the store send its cookies with their requests and
// keep the cookies of their responses in it. Thread-safe.
class NSHTTPCookieStorage : public NSObject {
public:
    NSHTTPCookieStorage();
    ~NSHTTPCookieStorage() override;

    // The cookies a request to the URL would carry, longest path first.
    std::vector<std::shared_ptr<NSHTTPCookie>> cookiesForURL(const std::shared_ptr<NSURL>& url) const;
    // Every cookie held, expired ones excepted.
    std::vector<std::shared_ptr<NSHTTPCookie>> cookies() const;

    // For the session: the libcurl share handle (CURLSH*) that carries the cookies.
    void* CurlShare() const { return share_; }
    // For the session: a Set-Cookie value received for a request to requestURL. libcurl keeps
    // the cookie; this keeps what libcurl drops (Max-Age and Discard as written, comments,
    // version).
    void NoteSetCookie(const std::string& requestURL, const std::string& headerValue);

private:
    struct Extras {
        std::string maxAge;
        bool hasMaxAge = false;
        bool discard = false;
        std::string comment;
        bool hasComment = false;
        std::string commentURL;
        std::string version;
    };
    using Key = std::tuple<std::string, std::string, std::string>;  // domain, path, name

    std::vector<std::shared_ptr<NSHTTPCookie>> Read(const NSURL* url) const;

    void* share_ = nullptr;            // CURLSH*, thread-safe through its lock callbacks
    struct ShareLocks;
    std::unique_ptr<ShareLocks> locks_;
    mutable std::mutex controlMutex_;
    void* control_ = nullptr;          // CURL* that reads the shared cookies; guarded by controlMutex_
    mutable std::mutex extrasMutex_;
    std::map<Key, Extras> extras_;     // guarded by extrasMutex_
};

}  // namespace Platform::Foundation
