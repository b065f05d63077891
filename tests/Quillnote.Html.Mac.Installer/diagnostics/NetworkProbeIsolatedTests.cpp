/*
 * Runs the network probe inside an isolated network namespace to check the text it writes for one
 * host and for the local network. HostProbeTest sends a URL's host through ProbeHost and reads
 * back the section's Describe text. That text holds the A and AAAA lookup lines, then one connect
 * line per distinct address, and the failed, rejected or unanswered lookups that leave no address
 * line. LocalNetworkTest builds a veth pair, qv0 and qv1, with IPv6 off, in SetUp and deletes it
 * in TearDown, so each route or interface test starts from that one link.
 */
#include "Quillnote.Html.Mac.Installer/diagnostics/NetworkProbe.h"
#include "platform/http/SocketsHttpHandler.h"
#include "tests/Quillnote.Html.Mac.Installer/diagnostics/ProbeTestSupport.h"
#include "tests/support/Eventually.h"
#include "tests/support/IsolatedNetwork.h"
#include "tests/support/ResolverTest.h"
#include "tests/support/SilentResolver.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace Quillnote::Html::Mac {
namespace {

using namespace Platform::Runtime;
using namespace Platform::Http;
using namespace Quillnote::Html::Mac::Testing;
using Quillnote::Testing::Await;
using Quillnote::Testing::IsolatedNetwork;
using Quillnote::Testing::IsolatedNetworkTest;
using Quillnote::Testing::ResolverTest;
using Quillnote::Testing::SilentResolver;
using Quillnote::Testing::TestHttpServer;

// Any change here must also change the "no answer within 300 ms" texts that the time-out tests
// expect.
constexpr auto kShortLimit = TimeSpan::FromMilliseconds(300);

// The host probe's section for one target, name lookups answered by dnsmasq: alone in its
// namespace, the probe reaches nothing but loopback.
class HostProbeTest : public ResolverTest {
protected:
    // Each call makes a fresh probe that changes only the step time-out, names the section after
    // the URL's host, and waits with a default-constructed token.
    static std::string ProbeHost(const std::string& url, TimeSpan stepTimeout = TimeSpan::FromSeconds(5)) {
        NetworkProbe probe({.StepTimeout = stepTimeout});
        auto section = std::make_shared<NetworkProbe::Section>(Uri(url).Host());
        Await(probe.ProbeHost(section, Uri(url), {}));
        return section->Describe();
    }
};

// The address lines follow the order of the DNS lines (dnsmasq rotates its answers, so that
// order is read from the text).
TEST_F(HostProbeTest, EveryAddressOfBothLookupsGetsItsOwnLine) {
    // Listening on "::" lets the IPv4 addresses and ::1 reach the same port, so all three address
    // lines can read "tcp connected".
    TestHttpServer::Options dualStack;
    dualStack.Address = "::";
    TestHttpServer server(dualStack);
    std::string port = std::to_string(server.Port());

    std::string text = ProbeHost("http://two.probe.test:" + port + "/Quillnote.releaseInfo");
    std::smatch order;
    // The two A answers are captured in the order the text gives them, and the expected text below
    // is built from that order.
    ASSERT_TRUE(std::regex_search(text, order, std::regex(R"(^dns A: (127\.0\.0\.[23]), (127\.0\.0\.[23])\n)"))) << text;
    // The two captures must differ, or the host would not be giving two separate addresses.
    ASSERT_NE(order[1], order[2]);
    EXPECT_TRUE(MatchesWithTimes(text, "dns A: " + order[1].str() + ", " + order[2].str() + "\n"
                                       "dns AAAA: ::1\n" +
                                           order[1].str() + ":" + port + ": tcp connected in {ms}\n" +
                                           order[2].str() + ":" + port + ": tcp connected in {ms}\n"
                                           "[::1]:" + port + ": tcp connected in {ms}"));

    // HTTPS without a port: 443, where nothing listens here.
    EXPECT_TRUE(MatchesWithTimes(ProbeHost("https://v4only.probe.test/Quillnote.releaseInfo"),
                                 "dns A: 127.0.0.2\n"
                                 "dns AAAA: none\n"
                                 "127.0.0.2:443: tcp SocketException ConnectionRefused: Connection refused after {ms}"));
    // Only the last line is checked, because the A order varies. The AAAA address comes after the
    // A addresses, so ::1 on 443 closes the text.
    EXPECT_TRUE(std::regex_search(ProbeHost("https://two.probe.test/"),
                                  std::regex(R"(\n\[::1\]:443: tcp SocketException ConnectionRefused: Connection refused after \d+ ms$)")));
}

TEST_F(HostProbeTest, ARepeatedAddressIsListedTwiceAndProbedOnce) {
    // The hosts file answers before DNS, with what it lists as it lists it.
    IsolatedNetwork::ReplacedFile hosts("/etc/hosts", "127.0.0.9 dup.probe.test\n127.0.0.9 dup.probe.test\n");
    EXPECT_TRUE(MatchesWithTimes(ProbeHost("http://dup.probe.test:9/"),
                                 "dns A: 127.0.0.9, 127.0.0.9\n"
                                 "dns AAAA: SocketException HostNotFound: Name or service not known\n"
                                 "127.0.0.9:9: tcp SocketException ConnectionRefused: Connection refused after {ms}"));
}

TEST_F(HostProbeTest, FailedLookupsLeaveNoAddressLine) {
    // With both lookups failed, no address is left to connect to, so the text ends after the two
    // DNS lines and holds no times.
    EXPECT_EQ(ProbeHost("https://missing.probe.test/"),
              "dns A: SocketException HostNotFound: Name or service not known\n"
              "dns AAAA: SocketException HostNotFound: Name or service not known");

    // A literal unspecified address is refused by the lookup itself, once for each family, and
    // again no connect line follows.
    EXPECT_TRUE(MatchesWithTimes(
        ProbeHost("https://0.0.0.0/"),
        "dns A: ArgumentException: The unspecified addresses 0.0.0.0 and :: cannot be looked up. (Parameter "
        "'hostNameOrAddress')\n"
        "dns AAAA: ArgumentException: The unspecified addresses 0.0.0.0 and :: cannot be looked up. (Parameter "
        "'hostNameOrAddress')"));

    NetworkProbe probe;
    auto section = std::make_shared<NetworkProbe::Section>("missing.probe.test");
    // This HEAD goes through the socket handler's own lookup, whose message differs from the
    // probe's lookup lines above.
    Await(probe.Head(section, 1001, {"sockets", [] { return std::make_shared<SocketsHttpHandler>(); }},
                     Uri("https://missing.probe.test/Quillnote.releaseInfo"), {}));
    EXPECT_TRUE(MatchesWithTimes(section->Describe(),
                                 "head missing.probe.test via sockets: SocketException HostNotFound: Host not found "
                                 "(authoritative) after {ms}"));
}

TEST_F(HostProbeTest, AResolverThatNeverAnswersTimesTheLookupsOut) {
    // The resolver stops answering only while `silent` lives, so it must be declared before the
    // probe runs.
    SilentResolver silent;
    // With a 300 ms step limit, both lookups end with a time-out line that holds no elapsed time,
    // so an exact comparison works.
    EXPECT_EQ(ProbeHost("https://two.probe.test/", kShortLimit),
              "dns A: TimeoutException: no answer within 300 ms\n"
              "dns AAAA: TimeoutException: no answer within 300 ms");
}

// Routes and interfaces of a namespace whose one link is a veth pair.
class LocalNetworkTest : public IsolatedNetworkTest {
protected:
    // IPv6 is turned off on both ends so that the IPv6 route test finds no route. A skipped base
    // SetUp leaves the namespace untouched.
    void SetUp() override {
        IsolatedNetworkTest::SetUp();
        if (IsSkipped()) return;
        IsolatedNetwork::Run(
            "ip link add qv0 type veth peer name qv1"
            " && sysctl -qw net.ipv6.conf.qv0.disable_ipv6=1 net.ipv6.conf.qv1.disable_ipv6=1"
            " && ip link set qv0 up && ip link set qv1 up");
    }
    void TearDown() override {
        // Deleting one end of a veth pair removes both ends. qd0 exists only after the interfaces
        // test, hence the silenced errors.
        if (!IsSkipped()) std::system("ip link del qv0 2>/dev/null; ip link del qd0 2>/dev/null");
    }
};

TEST_F(LocalNetworkTest, TheDefaultRoutesSourceAddressIsNamedByItsScope) {
    struct Case {
        const char* address;
        const char* gateway;
        const char* text;
    } cases[] = {
        {"100.64.0.1/10", "100.64.0.2", "yes, from a shared (CGNAT) address"},
        {"192.168.1.2/24", "192.168.1.1", "yes, from a private address"},
        {"169.254.7.7/16", "169.254.0.1", "yes, from a link-local address"},
        {"198.51.100.7/24", "198.51.100.1", "yes, from a public address"},
    };
    for (const auto& c : cases) {
        // The flush leaves only this case's address on qv0. The gateway sits in the same subnet,
        // so the default route can be replaced through it.
        IsolatedNetwork::Run(std::string("ip addr flush dev qv0 && ip addr add ") + c.address + " dev qv0 && ip route replace default via " +
                             c.gateway);
        EXPECT_EQ(NetworkProbe::DescribeRoute(NetworkProbe::V4RouteTarget), c.text) << c.address;
    }
    // IPv6 was disabled in SetUp, so no IPv6 route exists and the answer is the socket error.
    EXPECT_EQ(NetworkProbe::DescribeRoute(NetworkProbe::V6RouteTarget),
              "no, SocketException NetworkUnreachable: Network is unreachable");
}

TEST_F(LocalNetworkTest, InterfacesThatAreUpListTheirKindsOfAddress) {
    IsolatedNetwork::Run(
        "ip addr add 192.168.1.2/24 dev qv0 && ip addr add 100.64.0.1/10 dev qv0 && ip addr add 10.1.2.3/8 dev qv0"
        " && ip link add qd0 type veth peer name qd1");
    std::string text = NetworkProbe::DescribeInterfaces();
    // The veth pair's two ends, in the system's order; loopback and the pair that is down are left out.
    EXPECT_TRUE(text == "qv1 Ethernet: \nqv0 Ethernet: v4 private, v4 shared (CGNAT)" ||
                text == "qv0 Ethernet: v4 private, v4 shared (CGNAT)\nqv1 Ethernet: ")
        << text;
}

}  // namespace
}  // namespace Quillnote::Html::Mac
