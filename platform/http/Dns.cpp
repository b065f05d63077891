/*
 * Looks up the addresses of one family for a host. An address literal is answered at once without
 * the resolver. A name goes to a blocking getaddrinfo on a shared thread-pool worker, and the
 * result or error completes a CancellableTask, so a cancelled lookup ends the task while the
 * worker still runs to its end.
 */
#include "platform/http/Dns.h"

#include "platform/http/CancellableTask.h"
#include "platform/http/SocketErrors.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/ThreadPool.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

namespace Platform::Http {

using namespace Platform::Runtime;
using Addresses = std::vector<IPAddress>;

namespace {

// Blocks in the resolver. One entry per address (stream sockets only), in its order.
Addresses Resolve(const std::string& host, AddressFamily family) {
    addrinfo hints{};
    // Any family other than InterNetwork is queried as AF_INET6.
    hints.ai_family = family == AddressFamily::InterNetwork ? AF_INET : AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    int error = getaddrinfo(host.c_str(), nullptr, &hints, &results);
    // errno is taken right after the call, before other calls can overwrite it, so the error
    // mapping gets the value the resolver left.
    int systemError = errno;
    // A name that exists without an address of this family.
    if (error == EAI_NODATA || error == EAI_ADDRFAMILY) return {};
    if (error != 0) std::rethrow_exception(SocketErrors::FromAddressInfoError(error, systemError));
    // Frees the result list on every path out, including a throw from the loop below.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(results, freeaddrinfo);
    Addresses addresses;
    for (const addrinfo* entry = results; entry; entry = entry->ai_next)
        if (auto address = IPAddress::FromSocketAddress(entry->ai_addr)) addresses.push_back(*address);
    return addresses;
}

}  // namespace

Task<Addresses> Dns::GetHostAddressesAsync(const std::string& host, AddressFamily family, CancellationToken token) {
    if (host.empty()) return Task<Addresses>::FromException(std::make_exception_ptr(
        ArgumentException("The host name must not be empty.", "hostNameOrAddress")));
    if (auto literal = IPAddress::TryParse(host)) {
        if (literal->IsUnspecified())
            return Task<Addresses>::FromException(std::make_exception_ptr(ArgumentException(
                "The unspecified addresses 0.0.0.0 and :: cannot be looked up.", "hostNameOrAddress")));
        // Example: host "::1" asked for InterNetwork gives an empty list, not an error.
        if (literal->Family() != family) return Task<Addresses>::FromResult(Addresses{});
        return Task<Addresses>::FromResult(Addresses{*literal});
    }
    auto operation = CancellableTask<Addresses>::Start(token);
    // A token already cancelled completes the task inside Start, so no worker is posted.
    if (operation->IsCompleted()) return operation->GetTask();
    // On a worker of its own: a resolver that does not answer holds only that thread.
    ThreadPool::Shared().Post([operation, host, family] {
        try {
            operation->TrySetResult(Resolve(host, family));
        } catch (...) {
            operation->TrySetException(std::current_exception());
        }
    });
    return operation->GetTask();
}

}  // namespace Platform::Http
