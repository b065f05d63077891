/*
 * Resolves a target host's IPv4 and IPv6 addresses in parallel. It then opens a TCP connection to
 * each distinct address found and, for https targets, runs a TLS handshake over it, recording
 * every step as a numbered line of the section. The two lookups write into a shared
 * FoundAddresses. The step after WhenAll reads it and starts the address lines, so connections
 * begin only after both lookups have ended. Every step runs under WithTimeout with the bound. self
 * is a shared copy of the probe, so the continuations do not depend on the caller's object.
 */
#include "Quillnote.Html.Mac.Installer/diagnostics/NetworkProbe.h"

#include "platform/http/Dns.h"
#include "platform/http/TcpSocket.h"
#include "platform/http/TlsClientStream.h"
#include "platform/runtime/Async.h"
#include "platform/runtime/Stopwatch.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace Quillnote::Html::Mac {

using namespace Platform::Runtime;
using Platform::Http::AddressFamily;
using Platform::Http::IPAddress;
using Platform::Http::SslPolicyErrors;
using Addresses = std::vector<IPAddress>;

namespace {

// One DNS query: its section line label, its section line number and the address family it asks
// for.
struct Lookup {
    const char* Label;
    std::int32_t Line;
    AddressFamily Family;
};
// The table order fixes the order of Distinct: A results come before AAAA results.
constexpr std::array<Lookup, 2> kLookups{{
    {"dns A", 0, AddressFamily::InterNetwork},
    {"dns AAAA", 1, AddressFamily::InterNetworkV6},
}};
constexpr std::int32_t kFirstAddressLine = 10;

// What the two lookups of one host found, in lookup-table order.
class FoundAddresses {
public:
    // Each lookup writes only its own slot, but the continuations may run on different threads,
    // hence the lock.
    void Set(std::size_t lookup, Addresses addresses) {
        std::lock_guard lock(mutex_);
        found_[lookup] = std::move(addresses);
    }
    // Both lists in order, each address once (its first place).
    Addresses Distinct() const {
        std::lock_guard lock(mutex_);
        Addresses distinct;
        for (const auto& addresses : found_)
            for (const auto& address : addresses)
                if (std::find(distinct.begin(), distinct.end(), address) == distinct.end()) distinct.push_back(address);
        return distinct;
    }

private:
    mutable std::mutex mutex_;
    std::array<Addresses, kLookups.size()> found_;  // guarded by mutex_
};

std::string AddressesText(const Addresses& addresses) {
    // A lookup that succeeded but returned no addresses shows as "none".
    if (addresses.empty()) return "none";
    std::string text;
    for (const auto& address : addresses) text += (text.empty() ? "" : ", ") + address.ToString();
    return text;
}

std::string AddressLabel(const IPAddress& address, int port) {
    std::string text = address.ToString();
    if (address.Family() == AddressFamily::InterNetworkV6) text = "[" + text + "]";
    return text + ":" + std::to_string(port);
}

// What the certificate check saw; written on the I/O thread during the handshake, read after it.
struct SeenCertificate {
    // Stays empty when the check callback never ran, for example when the handshake failed first.
    std::optional<std::string> Issuer;
    SslPolicyErrors Errors = SslPolicyErrors::None;
};

// One address line's connection, from the socket's creation to its close.
struct AddressProbe {
    explicit AddressProbe(AddressFamily family) : Socket(family) {}

    Platform::Http::TcpSocket Socket;
    Stopwatch Clock;
    std::string TcpText;
    // Held by shared_ptr so the TLS check callback can capture it on its own.
    std::shared_ptr<SeenCertificate> Certificate = std::make_shared<SeenCertificate>();
    std::unique_ptr<Platform::Http::TlsClientStream> Tls;

    // Tls is null for http targets and for failed connects; then only the socket is closed.
    void Close() {
        if (Tls) Tls->Close();
        Socket.Close();
    }
};

}  // namespace

Task<void> NetworkProbe::ProbeHost(std::shared_ptr<Section> section, const Uri& target, CancellationToken bound) const {
    // The copy lets lambdas that run after this call hold the probe without depending on *this.
    auto self = std::make_shared<const NetworkProbe>(*this);
    auto found = std::make_shared<FoundAddresses>();
    std::string host = target.DnsSafeHost();
    std::vector<Task<void>> lookups;
    for (std::size_t i = 0; i < kLookups.size(); ++i) {
        AddressFamily family = kLookups[i].Family;
        // Capturing the index i tells the continuation which slot of found to fill.
        lookups.push_back(Record(section, kLookups[i].Line, kLookups[i].Label, [self, host, family, bound, found, i] {
            Step<Addresses> resolve = [host, family](CancellationToken token) {
                return Platform::Http::Dns::GetHostAddressesAsync(host, family, token);
            };
            return self->WithTimeout<Addresses>(std::move(resolve), bound).ContinueWith([found, i](Task<Addresses> done) {
                // Get rethrows a lookup failure or time-out, which skips Set and leaves that slot
                // empty, so the failed family contributes no address lines.
                Addresses addresses = done.Get();
                found->Set(i, addresses);
                return AddressesText(addresses);
            });
        }));
    }
    // The continuation ignores the outcome of WhenAll and uses whatever addresses were found.
    // Unwrap turns the resulting Task<Task<void>> into one task that ends when all address lines
    // end.
    return Async::Unwrap(Async::WhenAll(std::move(lookups)).ContinueWith([self, section, target, bound, found](Task<void>) {
        Addresses addresses = found->Distinct();
        std::vector<Task<void>> lines;
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const IPAddress& address = addresses[i];
            lines.push_back(Record(section, kFirstAddressLine + static_cast<std::int32_t>(i),
                                   AddressLabel(address, target.Port()),
                                   [self, target, address, bound] { return self->ConnectAndHandshake(target, address, bound); }));
        }
        return Async::WhenAll(std::move(lines));
    }));
}

Task<std::string> NetworkProbe::ConnectAndHandshake(const Uri& target, const IPAddress& address,
                                                     CancellationToken bound) const {
    auto self = std::make_shared<const NetworkProbe>(*this);
    // probe is shared by every continuation below, so the socket and TLS stream live until the
    // final Close.
    auto probe = std::make_shared<AddressProbe>(address.Family());
    int port = target.Port();
    Step<void> connect = [probe, address, port](CancellationToken token) {
        return probe->Socket.ConnectAsync(address, port, token);
    };
    Task<std::string> text = Async::Unwrap(self->WithTimeout(std::move(connect), bound).ContinueWith(
        [self, probe, target, bound](Task<void> connected) -> Task<std::string> {
            try {
                connected.Get();
            } catch (...) {
                // A connect failure or time-out ends the line as "tcp <description> after <ms>",
                // and no TLS is attempted.
                return Task<std::string>::FromResult("tcp " + Describe(std::current_exception(), bound) + " after " +
                                                     Ms(probe->Clock.Elapsed()));
            }
            probe->TcpText = "tcp connected in " + Ms(probe->Clock.Elapsed());
            // Non-https targets stop after TCP, and their text is the connect time alone.
            if (target.Scheme() != "https") return Task<std::string>::FromResult(probe->TcpText);

            // Restarting the clock makes the TLS figure measure the handshake only, separate from
            // the connect time.
            probe->Clock.Restart();
            // Any certificate is accepted: what is wrong with it is reported, not refused.
            probe->Tls = std::make_unique<Platform::Http::TlsClientStream>(
                probe->Socket, [seen = probe->Certificate](const std::optional<std::string>& issuer, SslPolicyErrors errors) {
                    seen->Errors = errors;
                    seen->Issuer = issuer;
                    return true;
                });
            // The handshake is given the host name, not the address, so the certificate is checked
            // against the name.
            Step<void> handshake = [probe, host = target.DnsSafeHost()](CancellationToken token) {
                return probe->Tls->AuthenticateAsClientAsync(host, token);
            };
            return self->WithTimeout(std::move(handshake), bound).ContinueWith([probe, bound](Task<void> done) {
                std::string tls = probe->TcpText + "; tls ";
                try {
                    done.Get();
                } catch (...) {
                    return tls + Describe(std::current_exception(), bound) + " after " + Ms(probe->Clock.Elapsed());
                }
                // On success the text is the TCP part, then "tls", the negotiated protocol and the
                // time, then the issuer (empty if none was seen) and the policy errors the check
                // recorded.
                return tls + ToString(probe->Tls->NegotiatedProtocol()) + " in " + Ms(probe->Clock.Elapsed()) +
                       ", issuer " + probe->Certificate->Issuer.value_or("") + ", " + ToString(probe->Certificate->Errors);
            });
        }));
    // The TLS stream closes before the socket, both before the text is handed on.
    return text.ContinueWith([probe](Task<std::string> done) {
        // Runs for success and failure texts alike; Get passes the text on, or rethrows, only
        // after the close.
        probe->Close();
        return done.Get();
    });
}

}  // namespace Quillnote::Html::Mac
