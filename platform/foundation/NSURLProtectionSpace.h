#pragma once

#include "platform/foundation/NSObject.h"

#include <memory>
#include <string>

namespace Platform::Security {
class SecTrust;
}

namespace Platform::Foundation {

// Authentication methods of a protection space.
inline const std::string NSURLAuthenticationMethodDefault = "NSURLAuthenticationMethodDefault";
inline const std::string NSURLAuthenticationMethodHTTPBasic = "NSURLAuthenticationMethodHTTPBasic";
inline const std::string NSURLAuthenticationMethodHTTPDigest = "NSURLAuthenticationMethodHTTPDigest";
inline const std::string NSURLAuthenticationMethodNTLM = "NSURLAuthenticationMethodNTLM";
inline const std::string NSURLAuthenticationMethodNegotiate = "NSURLAuthenticationMethodNegotiate";
inline const std::string NSURLAuthenticationMethodClientCertificate = "NSURLAuthenticationMethodClientCertificate";
inline const std::string NSURLAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";

// Proxy types of a proxy's protection space.
inline const std::string NSURLProtectionSpaceHTTPProxy = "http";
inline const std::string NSURLProtectionSpaceHTTPSProxy = "https";
inline const std::string NSURLProtectionSpaceSOCKSProxy = "SOCKS";

// Where credentials apply: a server (or a proxy) with its port, protocol, realm and the
// method it asks for; for a server-trust challenge, the trust to evaluate. Immutable.
class NSURLProtectionSpace : public NSObject {
public:
    struct Parts {
        std::string host;
        long port = 0;
        std::string protocol;  // "http" or "https"; none for a proxy
        std::string realm;     // "" when the server names none
        std::string authenticationMethod;
        std::string proxyType;  // "" unless this is a proxy's space
        std::shared_ptr<Security::SecTrust> serverTrust;
    };

    explicit NSURLProtectionSpace(Parts parts) : parts_(std::move(parts)) {}

    const std::string& host() const { return parts_.host; }
    long port() const { return parts_.port; }
    const std::string& protocol() const { return parts_.protocol; }
    const std::string& realm() const { return parts_.realm; }
    const std::string& authenticationMethod() const { return parts_.authenticationMethod; }
    bool isProxy() const { return !parts_.proxyType.empty(); }
    const std::string& proxyType() const { return parts_.proxyType; }
    const std::shared_ptr<Security::SecTrust>& serverTrust() const { return parts_.serverTrust; }

private:
    Parts parts_;
};

}  // namespace Platform::Foundation
