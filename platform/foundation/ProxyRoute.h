#pragma once

#include <memory>
#include <string>

namespace Platform::Foundation {

class NSDictionary;
class NSURL;
class NSURLCredential;

// Which proxy a request goes through, as a libcurl proxy URL ("http://host:port"; "" for
// none): with a session's proxy dictionary, what the dictionary says (an empty one means no
// proxy); without one, the system's proxy settings for that URL.
class ProxyRoute {
public:
    ProxyRoute() = delete;

    // The settings a task follows through all its hops: the session's dictionary, else the
    // system's settings as they are now (none when they cannot be read). Reading the system's
    // may ask the desktop's settings service: once per task, not per hop.
    static std::shared_ptr<NSDictionary> Settings(const std::shared_ptr<NSDictionary>& sessionDictionary);
    // The proxy for the URL under those settings.
    static std::string For(const std::shared_ptr<NSDictionary>& settings, const std::shared_ptr<NSURL>& url);
    // The user name and password the system keeps for the proxy of For's answer (here: written
    // into the proxy's URL in the environment), or none.
    static std::shared_ptr<NSURLCredential> StoredCredential(const std::string& proxyUrl);
};

}  // namespace Platform::Foundation
