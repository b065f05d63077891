#pragma once

#include "platform/http/IPAddress.h"
#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/Task.h"

#include <string>
#include <vector>

namespace Platform::Http {

// Name lookups through the system's resolver, one address family at a time.
class Dns {
public:
    Dns() = delete;

    // The addresses of `family` that the resolver gives for `host` (a name in its ASCII form,
    // or an address literal without brackets), in the resolver's order with repeats kept;
    // empty when the name has no address of that family. A literal answers itself for its own
    // family and nothing for the other, without a query.
    // Errors: ArgumentException for an empty host or an unspecified address (0.0.0.0, ::);
    // SocketException "HostNotFound" for a name that does not exist, "TryAgain" when no server
    // gave an answer, and the like. The lookup itself cannot be interrupted: when the token
    // fires first the task ends cancelled at once and the resolver's later answer is dropped.
    static Runtime::Task<std::vector<IPAddress>> GetHostAddressesAsync(const std::string& host, AddressFamily family,
                                                                       Runtime::CancellationToken token);
};

}  // namespace Platform::Http
