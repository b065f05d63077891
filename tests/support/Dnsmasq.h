#pragma once

#include "tests/support/IsolatedNetwork.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Quillnote::Testing {

// dnsmasq answering on 127.0.0.1:53 inside an isolated network (IsolatedNetwork) for the names
// of one zone, and nothing else: a name of the zone that it does not know does not exist. The
// constructor returns once it listens and points /etc/resolv.conf at it; the destructor stops it.
class Dnsmasq {
public:
    struct Zone {
        std::string Domain;                                       // "probe.test"
        std::vector<std::pair<std::string, std::string>> Hosts;   // (name, address), in answer order
        std::vector<std::string> NamesWithoutAddress;             // known names with no A or AAAA
    };

    static bool IsInstalled();

    // std::runtime_error with dnsmasq's words when it cannot start.
    explicit Dnsmasq(const Zone& zone);
    ~Dnsmasq();
    Dnsmasq(const Dnsmasq&) = delete;
    Dnsmasq& operator=(const Dnsmasq&) = delete;

private:
    std::string folder_;
    std::optional<IsolatedNetwork::ReplacedFile> resolver_;
};

}  // namespace Quillnote::Testing
