#pragma once

#include <string>
#include <vector>

namespace Platform::Foundation {

// One challenge of a WWW-Authenticate or Proxy-Authenticate field (RFC 7235): its scheme and
// realm, which is what a protection space needs.
struct AuthenticateChallenge {
    std::string scheme;  // as written ("Basic", "Digest"...)
    std::string realm;   // "" when the challenge names none

    // Every challenge of one field value, in order. A value that does not parse gives those
    // challenges read before the fault.
    static std::vector<AuthenticateChallenge> Parse(const std::string& fieldValue);
};

}  // namespace Platform::Foundation
