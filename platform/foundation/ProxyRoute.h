#pragma once

#include <memory>
#include <string>

namespace Platform::Foundation {

class NSDictionary;
class NSURL;

// Which proxy a request goes through, as a libcurl proxy URL ("http://host:port"; "" for
// none): with a session's proxy dictionary, what the dictionary says (an empty one means no
// proxy); without one, the system's proxy settings for that URL.
class ProxyRoute {
public:
    ProxyRoute() = delete;

    static std::string For(const std::shared_ptr<NSDictionary>& sessionDictionary, const std::shared_ptr<NSURL>& url);
};

}  // namespace Platform::Foundation
