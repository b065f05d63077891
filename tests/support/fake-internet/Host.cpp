/*
 * A fixed table of hosts, each on its own loopback address, built once on first use as a
 * function-local static.
 */
#include "tests/support/fake-internet/Host.h"

namespace Quillnote::Testing::FakeInternet {

const std::vector<Host>& Host::BuiltIn() {
    static const std::vector<Host> hosts{
        {"download.quillnote.com", "127.0.0.2", Kind::Download},
        {"quillnote.azureedge.net", "127.0.0.3", Kind::Download},
        {"o1000001.ingest.sentry.io", "127.0.0.4", Kind::SentryIngest},
        {"captive.apple.com", "127.0.0.5", Kind::Captive},
    };
    return hosts;
}

} // namespace Quillnote::Testing::FakeInternet
