#pragma once

#include "tests/support/Dnsmasq.h"
#include "tests/support/IsolatedNetwork.h"

#include <optional>

namespace Quillnote::Testing {

// A test whose isolated network resolves names through dnsmasq, serving the zone "probe.test":
//   two.probe.test     127.0.0.3, 127.0.0.2, ::1  (dnsmasq rotates the order of its answers)
//   v4only.probe.test  127.0.0.2
//   empty.probe.test   no address
// Any other name of the zone does not exist. Skipped without namespaces or dnsmasq.
class ResolverTest : public IsolatedNetworkTest {
protected:
    void SetUp() override;

    std::optional<Dnsmasq> dns_;
};

}  // namespace Quillnote::Testing
