/*
 * Adds the dnsmasq zone to the namespace check, skipping when either the namespaces or dnsmasq are
 * missing.
 */
#include "tests/support/ResolverTest.h"

namespace Quillnote::Testing {

void ResolverTest::SetUp() {
    IsolatedNetworkTest::SetUp();
    // GTEST_SKIP in the base SetUp returns only from that function, so the skip must be checked
    // here.
    if (IsSkipped()) return;
    if (!Dnsmasq::IsInstalled()) GTEST_SKIP() << "dnsmasq is not installed (scripts/install-deps.sh)";
    dns_.emplace(Dnsmasq::Zone{"probe.test",
                               {{"two.probe.test", "127.0.0.3"},
                                {"two.probe.test", "127.0.0.2"},
                                {"two.probe.test", "::1"},
                                {"v4only.probe.test", "127.0.0.2"}},
                               {"empty.probe.test"}});
}

}  // namespace Quillnote::Testing
