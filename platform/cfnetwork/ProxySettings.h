#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Platform::Foundation {
class NSDictionary;
}

namespace Platform::CFNetwork {

// The proxy settings as plain values: what the system's sources give, and what a settings
// dictionary holds.
struct ProxySettings {
    struct Server {
        bool Enabled = false;
        std::string Host;
        int Port = 0;

        // Enabled with a host to go to.
        bool Usable() const { return Enabled && !Host.empty(); }
    };

    Server Http;
    Server Https;
    // Host patterns that go direct (see ProxyExceptions).
    std::vector<std::string> Exceptions;
    // Host names without a dot (not addresses) go direct.
    bool ExcludeSimpleHostnames = false;
    bool AutoConfigEnabled = false;
    std::string AutoConfigUrl;  // "" when none

    // The dictionary: the three enable keys always (1 or 0); an enabled server's host and port;
    // the automatic-configuration URL when there is one; the exceptions when there are some;
    // the simple host names' exclusion when it is on.
    std::shared_ptr<Foundation::NSDictionary> ToDictionary() const;
    // Reads a dictionary's keys; a missing key, or a value of another kind, reads as off, "",
    // 0 or no exceptions. An empty dictionary is therefore no proxy at all.
    static ProxySettings FromDictionary(const Foundation::NSDictionary& dictionary);
};

}  // namespace Platform::CFNetwork
