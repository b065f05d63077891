/*
 * Tests the low-level types beneath the HTTP stack. These are IPAddress parsing and writing, Dns
 * answering literals, TcpSocket outcomes and token handling, TlsClientStream validation and
 * cancellation, enum words, UdpSocket routing and the interface list. Errors from awaited tasks
 * are captured with ErrorOf and then checked through SocketErrors and Errors rather than by catch
 * type. That way each failing check can also print the whole error.
 */
#include "platform/http/AuthenticationException.h"
#include "platform/http/Dns.h"
#include "platform/http/IPAddress.h"
#include "platform/http/NetworkInterface.h"
#include "platform/http/SocketErrors.h"
#include "platform/http/TcpSocket.h"
#include "platform/http/TlsClientStream.h"
#include "platform/http/UdpSocket.h"
#include "platform/runtime/CancellationTokenSource.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Stopwatch.h"
#include "tests/platform/http/support/HttpTestHelpers.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Platform::Http {
namespace {

using namespace Platform::Runtime;
using namespace Platform::Http::Testing;

// Each row checks the family, the written form and a round trip. The written form drops leading
// zeros, compresses the longest zero run, keeps the scope id and writes an IPv4-mapped address
// with a dotted tail. Parsing the written text must give back an equal address.
TEST(IPAddress, ParsesAndWritesTheStandardForms) {
    struct Case {
        const char* text;
        AddressFamily family;
        const char* written;
    } cases[] = {
        {"192.0.2.1", AddressFamily::InterNetwork, "192.0.2.1"},
        {"0.0.0.0", AddressFamily::InterNetwork, "0.0.0.0"},
        {"2001:0db8:0000:0000:0000:0000:0000:0001", AddressFamily::InterNetworkV6, "2001:db8::1"},
        {"::", AddressFamily::InterNetworkV6, "::"},
        {"fe80::1%7", AddressFamily::InterNetworkV6, "fe80::1%7"},
        {"::ffff:192.0.2.1", AddressFamily::InterNetworkV6, "::ffff:192.0.2.1"},
    };
    for (const auto& c : cases) {
        auto address = IPAddress::Parse(c.text);
        EXPECT_EQ(address.Family(), c.family) << c.text;
        EXPECT_EQ(address.ToString(), c.written) << c.text;
        EXPECT_EQ(IPAddress::Parse(address.ToString()), address) << c.text;
    }
    // Refused with FormatException: empty text, too few octets, an octet over 255, brackets, an
    // empty scope, a host name and trailing whitespace.
    for (const char* bad : {"", "1.2.3", "256.0.0.1", "[::1]", "::1%", "download.quillnote.com", "1.2.3.4 "})
        EXPECT_THROW(IPAddress::Parse(bad), FormatException) << bad;
    // Two addresses that differ only in scope compare unequal.
    EXPECT_NE(IPAddress::Parse("fe80::1%1"), IPAddress::Parse("fe80::1%2")) << "the scope is part of the address";
    EXPECT_TRUE(IPAddress::Parse("::").IsUnspecified());
    EXPECT_FALSE(IPAddress::Parse("0.0.0.1").IsUnspecified());
}

// A literal of the requested family answers with itself; one of the other family answers an empty
// list rather than an error.
TEST(Dns, LiteralsAnswerThemselvesWithoutAQuery) {
    using Addresses = std::vector<IPAddress>;
    struct Case {
        const char* host;
        AddressFamily family;
        Addresses addresses;
    } cases[] = {
        {"192.0.2.1", AddressFamily::InterNetwork, {IPAddress::Parse("192.0.2.1")}},
        {"192.0.2.1", AddressFamily::InterNetworkV6, {}},
        {"2001:db8::1", AddressFamily::InterNetworkV6, {IPAddress::Parse("2001:db8::1")}},
        {"2001:db8::1", AddressFamily::InterNetwork, {}},
    };
    for (const auto& c : cases) {
        // An already-cancelled token would end any query: a literal asks none.
        CancellationTokenSource cancelled;
        cancelled.Cancel();
        EXPECT_EQ(Await(Dns::GetHostAddressesAsync(c.host, c.family, cancelled.Token())), c.addresses) << c.host;
    }
    // The unspecified addresses and the empty string are refused with ArgumentException for both
    // families, instead of being looked up.
    for (const char* unusable : {"0.0.0.0", "::", ""}) {
        for (auto family : {AddressFamily::InterNetwork, AddressFamily::InterNetworkV6}) {
            auto error = ErrorOf([&] { Await(Dns::GetHostAddressesAsync(unusable, family, {})); });
            EXPECT_TRUE(Errors::Is<ArgumentException>(error)) << "'" << unusable << "'";
        }
    }
}

// Covers a plain connect, refusal from an unused port reported as ConnectionRefused, and a token
// cancelled in advance. It also covers an IPv4 address on an IPv6 socket failing with some socket
// error, and a port out of range.
TEST(TcpSocket, ConnectsRefusesAndHonoursItsToken) {
    TestHttpServer server;
    auto loopback = IPAddress::Parse("127.0.0.1");
    {
        TcpSocket socket(AddressFamily::InterNetwork);
        EXPECT_NO_THROW(Await(socket.ConnectAsync(loopback, server.Port(), {})));
    }
    {
        TcpSocket socket(AddressFamily::InterNetwork);
        auto error = ErrorOf([&] { Await(socket.ConnectAsync(loopback, TestHttpServer::UnusedPort(), {})); });
        ASSERT_NE(SocketErrors::CodeNameOf(error), nullptr) << Errors::ToString(error);
        EXPECT_EQ(*SocketErrors::CodeNameOf(error), "ConnectionRefused");
    }
    {
        TcpSocket socket(AddressFamily::InterNetwork);
        CancellationTokenSource cancelled;
        cancelled.Cancel();
        // Checked without awaiting: the task is already cancelled when ConnectAsync returns it.
        EXPECT_TRUE(socket.ConnectAsync(loopback, server.Port(), cancelled.Token()).IsCanceled());
    }
    {
        TcpSocket socket(AddressFamily::InterNetworkV6);
        auto error = ErrorOf([&] { Await(socket.ConnectAsync(loopback, server.Port(), {})); });
        EXPECT_TRUE(SocketErrors::CodeNameOf(error)) << "an IPv4 address on an IPv6 socket: " << Errors::ToString(error);
    }
    TcpSocket socket(AddressFamily::InterNetwork);
    // 65536 is one past the largest port, and the exception comes straight from the call rather
    // than through the task.
    EXPECT_THROW(socket.ConnectAsync(loopback, 65536, {}), ArgumentOutOfRangeException);
}

TEST(TlsClientStream, TheValidationSeesIssuerAndProblemsAndDecides) {
    TestCertificateAuthority authority("Probe Root");
    // The server's certificate names other.test and its root is not trusted here. Connecting as
    // localhost therefore gives both a name mismatch and a chain error.
    TestHttpServer server(TestHttpServer::Options::Tls(authority, {"other.test"}));
    auto loopback = IPAddress::Parse("127.0.0.1");

    for (bool accept : {true, false}) {
        TcpSocket socket(AddressFamily::InterNetwork);
        Await(socket.ConnectAsync(loopback, server.Port(), {}));
        std::optional<std::string> seenIssuer;
        SslPolicyErrors seenErrors = SslPolicyErrors::None;
        int asked = 0;
        // The callback sees the issuer and every problem found, and its return value decides the
        // outcome. True lets the handshake succeed despite the errors.
        TlsClientStream tls(socket, [&](const std::optional<std::string>& issuer, SslPolicyErrors errors) {
            ++asked;
            seenIssuer = issuer;
            seenErrors = errors;
            return accept;
        });
        auto error = ErrorOf([&] { Await(tls.AuthenticateAsClientAsync("localhost", {})); });
        // One call per handshake, whichever way the callback decides.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(seenIssuer, "CN=Probe Root");
        // Flags are written in a fixed order, with the name mismatch before chain errors.
        EXPECT_EQ(ToString(seenErrors), "RemoteCertificateNameMismatch, RemoteCertificateChainErrors");
        if (accept) {
            EXPECT_FALSE(error) << Errors::ToString(error);
            EXPECT_EQ(ToString(tls.NegotiatedProtocol()), "Tls13");
        } else {
            EXPECT_TRUE(Errors::Is<AuthenticationException>(error)) << Errors::ToString(error);
            // A refused handshake fails with AuthenticationException and leaves the protocol at
            // None.
            EXPECT_EQ(tls.NegotiatedProtocol(), SslProtocols::None);
        }
    }
}

// The silent server accepts the connection but never replies, so only the 100 ms token can end the
// handshake. It must end with OperationCanceledException well under a second.
TEST(TlsClientStream, AHandshakeNobodyAnswersEndsWithTheToken) {
    TestHttpServer::Options options;
    options.Silent = true;
    TestHttpServer silent(options);
    TcpSocket socket(AddressFamily::InterNetwork);
    Await(socket.ConnectAsync(IPAddress::Parse("127.0.0.1"), silent.Port(), {}));
    TlsClientStream tls(socket, [](const auto&, SslPolicyErrors) { return true; });
    CancellationTokenSource source;
    source.CancelAfter(TimeSpan::FromMilliseconds(100));
    auto watch = Stopwatch::StartNew();
    auto error = ErrorOf([&] { Await(tls.AuthenticateAsClientAsync("localhost", source.Token())); });
    EXPECT_TRUE(Errors::Is<OperationCanceledException>(error)) << Errors::ToString(error);
    EXPECT_LT(watch.Elapsed(), TimeSpan::FromSeconds(1));
}

TEST(TlsClientStream, AServerThatClosesTheConnectionFailsTheHandshake) {
    // The connection is closed during the handshake, which surfaces as AuthenticationException
    // rather than a bare socket error.
    TestHttpServer plain;  // answers the TLS hello as a bad HTTP request and closes
    TcpSocket socket(AddressFamily::InterNetwork);
    Await(socket.ConnectAsync(IPAddress::Parse("127.0.0.1"), plain.Port(), {}));
    TlsClientStream tls(socket, [](const auto&, SslPolicyErrors) { return true; });
    auto error = ErrorOf([&] { Await(tls.AuthenticateAsClientAsync("localhost", {})); });
    EXPECT_TRUE(Errors::Is<AuthenticationException>(error)) << Errors::ToString(error);
}

TEST(TlsNames, PolicyErrorsAndProtocolsAreWrittenAsWords) {
    using E = SslPolicyErrors;
    EXPECT_EQ(ToString(E::None), "None");
    // Combined flags come out in a fixed order, not in the order the operands were written:
    // NotAvailable before ChainErrors.
    EXPECT_EQ(ToString(E::RemoteCertificateChainErrors | E::RemoteCertificateNotAvailable),
              "RemoteCertificateNotAvailable, RemoteCertificateChainErrors");
    EXPECT_EQ(ToString(E::RemoteCertificateNameMismatch), "RemoteCertificateNameMismatch");
    EXPECT_EQ(ToString(SslProtocols::Tls12), "Tls12");
    EXPECT_EQ(ToString(SslProtocols::Tls), "Tls");
}

// Connecting a UDP socket fixes its route, so LocalAddress then shows the address the system
// picked for that peer: loopback for a loopback peer.
TEST(UdpSocket, ConnectingPicksTheLocalAddressOfTheRoute) {
    UdpSocket socket(AddressFamily::InterNetwork);
    socket.Connect(IPAddress::Parse("127.0.0.1"), 443);
    EXPECT_EQ(socket.LocalAddress(), IPAddress::Parse("127.0.0.1"));

    UdpSocket mismatched(AddressFamily::InterNetwork);
    // An IPv6 peer on an IPv4 socket fails with a socket error rather than being mapped.
    auto error = ErrorOf([&] { mismatched.Connect(IPAddress::Parse("::1"), 443); });
    EXPECT_TRUE(SocketErrors::CodeNameOf(error)) << Errors::ToString(error);
}

TEST(NetworkInterface, ListsLoopbackAndNamesTypes) {
    auto interfaces = NetworkInterface::GetAllNetworkInterfaces();
    auto lo = std::find_if(interfaces.begin(), interfaces.end(), [](const auto& i) { return i.Name() == "lo"; });
    ASSERT_NE(lo, interfaces.end());
    EXPECT_EQ(lo->InterfaceType(), NetworkInterfaceType::Loopback);
    EXPECT_EQ(lo->Status(), OperationalStatus::Up);
    // The first unicast address listed for lo is 127.0.0.1.
    EXPECT_EQ(lo->UnicastAddresses().front(), IPAddress::Parse("127.0.0.1"));

    EXPECT_EQ(ToString(NetworkInterfaceType::Wireless80211), "Wireless80211");
    // A value with no name is written as its number.
    EXPECT_EQ(ToString(static_cast<NetworkInterfaceType>(209)), "209") << "a type without a name";
}

}  // namespace
}  // namespace Platform::Http
