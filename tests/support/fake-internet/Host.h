#pragma once

#include <string>
#include <vector>

namespace Quillnote::Testing::FakeInternet {

// One of the names the installer has built in, served on its own loopback address so that
// a test can take a single host off the network.
struct Host {
    enum class Kind { Download, SentryIngest, Captive };

    std::string name;
    std::string address;
    Kind kind;

    static const std::vector<Host>& BuiltIn();
};

} // namespace Quillnote::Testing::FakeInternet
