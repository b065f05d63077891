/*
 * Tests name lookups and the interface list inside an isolated network namespace. NameLookupTest
 * runs on the ResolverTest fixture and asks for one address family at a time. Its cases can swap
 * the hosts file or silence the resolver for the length of a scope. InterfaceListTest makes veth
 * and tun devices with ip commands, finds them by name in GetAllNetworkInterfaces, and deletes
 * them in TearDown.
 */
#include "platform/http/Dns.h"
#include "platform/http/NetworkInterface.h"
#include "platform/http/SocketErrors.h"
#include "platform/runtime/CancellationTokenSource.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Stopwatch.h"
#include "tests/platform/http/support/HttpTestHelpers.h"
#include "tests/support/Eventually.h"
#include "tests/support/IsolatedNetwork.h"
#include "tests/support/ResolverTest.h"
#include "tests/support/SilentResolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace Platform::Http {
namespace {

using namespace Platform::Runtime;
using namespace Platform::Http::Testing;
using Quillnote::Testing::IsolatedNetwork;
using Quillnote::Testing::IsolatedNetworkTest;
using Quillnote::Testing::ResolverTest;
using Quillnote::Testing::SilentResolver;
using Addresses = std::vector<IPAddress>;

// Builds an expected list in the order given; IPAddress::Parse throws on text it cannot read, so a
// typo in an expectation fails the test rather than shrinking the list.
Addresses Parsed(std::initializer_list<const char*> texts) {
    Addresses addresses;
    for (const char* text : texts) addresses.push_back(IPAddress::Parse(text));
    return addresses;
}

// Name lookups against dnsmasq, the namespace's only resolver.
class NameLookupTest : public ResolverTest {
protected:
    static Addresses Lookup(const std::string& host, AddressFamily family) {
        // Blocks until the lookup finishes, with a default token that is never cancelled.
        return Await(Dns::GetHostAddressesAsync(host, family, {}));
    }
};

// dnsmasq rotates the addresses of a name from one answer to the next, so the order of an
// answer is the server's; that the order is kept shows with the hosts file below.
TEST_F(NameLookupTest, AnswersEachFamilyOnItsOwn) {
    auto v4 = Lookup("two.probe.test", AddressFamily::InterNetwork);
    // Sorted by text because the server's order changes from answer to answer, which leaves a
    // comparison that does not depend on order.
    std::sort(v4.begin(), v4.end(), [](const auto& a, const auto& b) { return a.ToString() < b.ToString(); });
    EXPECT_EQ(v4, Parsed({"127.0.0.2", "127.0.0.3"}));

    // A name with addresses only of the other family, or with none at all, answers an empty list
    // rather than an error.
    struct Case {
        const char* host;
        AddressFamily family;
        Addresses addresses;
    } cases[] = {
        {"two.probe.test", AddressFamily::InterNetworkV6, Parsed({"::1"})},
        {"v4only.probe.test", AddressFamily::InterNetwork, Parsed({"127.0.0.2"})},
        {"v4only.probe.test", AddressFamily::InterNetworkV6, {}},
        {"empty.probe.test", AddressFamily::InterNetwork, {}},
        {"empty.probe.test", AddressFamily::InterNetworkV6, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lookup(c.host, c.family), c.addresses) << c.host << (c.family == AddressFamily::InterNetwork ? " A" : " AAAA");
}

TEST_F(NameLookupTest, ANameThatDoesNotExistIsHostNotFound) {
    for (auto family : {AddressFamily::InterNetwork, AddressFamily::InterNetworkV6}) {
        // A name that does not exist, unlike one with an empty answer, is an error: its socket
        // code name is HostNotFound for both families.
        auto error = ErrorOf([&] { Lookup("missing.probe.test", family); });
        ASSERT_TRUE(SocketErrors::CodeNameOf(error)) << Errors::ToString(error);
        EXPECT_EQ(*SocketErrors::CodeNameOf(error), "HostNotFound");
        EXPECT_EQ(Errors::Message(error), "Name or service not known");
    }
}

TEST_F(NameLookupTest, TheResolversOrderAndRepeatsAreKept) {
    // The hosts file comes before DNS, and answers what it lists as it lists it.
    IsolatedNetwork::ReplacedFile hosts(
        "/etc/hosts", "127.0.0.9 dup.probe.test\n127.0.0.9 dup.probe.test\n127.0.0.8 dup.probe.test\n");
    EXPECT_EQ(Lookup("dup.probe.test", AddressFamily::InterNetwork), Parsed({"127.0.0.9", "127.0.0.9", "127.0.0.8"}));
}

TEST_F(NameLookupTest, ALookupThatTheTokenAbandonsEndsAtOnce) {
    // With the resolver silenced the query gets no answer, so only the 150 ms cancellation can end
    // it. The 1000 ms bound shows that the task ends soon after the token fires instead of running
    // on.
    SilentResolver silent;
    CancellationTokenSource source;
    source.CancelAfter(TimeSpan::FromMilliseconds(150));
    auto watch = Stopwatch::StartNew();
    auto task = Dns::GetHostAddressesAsync("two.probe.test", AddressFamily::InterNetwork, source.Token());
    auto error = ErrorOf([&] { Await(task); });
    EXPECT_TRUE(task.IsCanceled()) << Errors::ToString(error);
    EXPECT_LT(watch.Elapsed(), TimeSpan::FromMilliseconds(1000));
}

// The interface list of a namespace with a veth pair (its other end also here) and a tun device.
class InterfaceListTest : public IsolatedNetworkTest {
protected:
    void TearDown() override {
        // Runs only for tests that were not skipped. Errors from deleting a device that was never
        // made are discarded.
        if (!IsSkipped()) std::system("ip link del qv0 2>/dev/null; ip tuntap del qt0 mode tun 2>/dev/null");
    }

    // Reads the whole list again on each call, so it reflects the commands run before it. A
    // missing name throws rather than giving a default interface.
    static NetworkInterface Find(const std::string& name) {
        auto interfaces = NetworkInterface::GetAllNetworkInterfaces();
        auto found = std::find_if(interfaces.begin(), interfaces.end(), [&](const auto& i) { return i.Name() == name; });
        if (found == interfaces.end()) throw std::runtime_error("no interface " + name);
        return *found;
    }
};

TEST_F(InterfaceListTest, InterfacesComeWithTypeStatusAndAddressesInTheSystemsOrder) {
    // IPv6 is turned off on both ends so no IPv6 link-local address joins the lists. The three
    // IPv4 addresses are added in an order that is not sorted, so the expected list shows the
    // system's order is kept.
    IsolatedNetwork::Run(
        "ip link add qv0 type veth peer name qv1"
        " && sysctl -qw net.ipv6.conf.qv0.disable_ipv6=1 net.ipv6.conf.qv1.disable_ipv6=1"
        " && ip addr add 192.168.1.2/24 dev qv0 && ip addr add 100.64.0.1/10 dev qv0 && ip addr add 10.1.2.3/8 dev qv0"
        " && ip link set qv0 up && ip link set qv1 up");
    auto qv0 = Find("qv0");
    EXPECT_EQ(qv0.InterfaceType(), NetworkInterfaceType::Ethernet);
    EXPECT_EQ(qv0.Status(), OperationalStatus::Up);
    EXPECT_EQ(qv0.UnicastAddresses(), Parsed({"192.168.1.2", "100.64.0.1", "10.1.2.3"}));
    // qv1 is up but was given no addresses, so its list is empty.
    EXPECT_TRUE(Find("qv1").UnicastAddresses().empty());
    EXPECT_EQ(Find("lo").InterfaceType(), NetworkInterfaceType::Loopback);
}

TEST_F(InterfaceListTest, ATunDeviceIsATunnel) {
    // AddTunDevice returns a reason when the namespace cannot make the device, and the test is
    // then skipped with that reason.
    if (auto reason = IsolatedNetwork::AddTunDevice("qt0")) GTEST_SKIP() << *reason;
    auto qt0 = Find("qt0");
    EXPECT_EQ(qt0.InterfaceType(), NetworkInterfaceType::Tunnel);
    // No command sets qt0 up, so it reports Down.
    EXPECT_EQ(qt0.Status(), OperationalStatus::Down);
}

}  // namespace
}  // namespace Platform::Http
