#pragma once

#include "platform/http/NetworkCredential.h"
#include "platform/runtime/Uri.h"

#include <optional>
#include <string>

namespace Platform::Http {

// Where a handler finds user names and passwords: by the URI asked for and the authentication
// type ("basic", "digest", "NTLM"...). Called on the handler's own threads.
class ICredentials {
public:
    virtual ~ICredentials() = default;
    // None when there is no credential for that URI and type.
    virtual std::optional<NetworkCredential> GetCredential(const Runtime::Uri& uri, const std::string& authType) = 0;
};

}  // namespace Platform::Http
