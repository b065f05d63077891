#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace Quillnote::Testing {

// Runs a test program inside new network, mount and PID namespaces (as root, or as the mapped
// root of a new user namespace): alone with its loopback interface, which is up, free to add
// interfaces, addresses and routes and to bind-mount files over system ones. Whatever it starts
// ends with it. Tests undo what they change, so that they can also share one run of the program
// (a program run by hand, not by ctest). A test program lists IsolatedNetworkMain.cpp among its sources (its main then
// takes the place of GoogleTest's); each ctest test runs in namespaces of its own.
class IsolatedNetwork {
public:
    IsolatedNetwork() = delete;

    // Reruns the program inside the namespaces with the same arguments, unless it runs there
    // already or only lists its tests. Where the machine cannot make them the tests run here and
    // IsolatedNetworkTest skips them with the reason.
    static int Main(int argc, char** argv);
    // Why there are no namespaces; nullopt inside them.
    static std::optional<std::string> Unavailable();

    // Runs `sh -c command`, with /usr/sbin and /sbin on the PATH (ip, sysctl); std::runtime_error
    // with its output when it fails.
    static void Run(const std::string& command);
    // Adds a tun device (down). Where an ordinary user made the namespaces, the machine may keep
    // /dev/net/tun for real root: then nothing is added and the reason is returned, for a skip.
    // Elsewhere a failure is std::runtime_error.
    static std::optional<std::string> AddTunDevice(const std::string& name);
    // Puts a text in place of a system file (/etc/resolv.conf, /etc/hosts) while it lives.
    // Replacements of one file stack; they end in reverse order.
    class ReplacedFile {
    public:
        ReplacedFile(std::string path, const std::string& text);
        ~ReplacedFile();
        ReplacedFile(const ReplacedFile&) = delete;
        ReplacedFile& operator=(const ReplacedFile&) = delete;

    private:
        std::string path_;
        std::string folder_;  // holds the text; a bind mount needs its file to stay
    };
};

// A test that needs the namespaces; skipped with the reason where they are not available.
class IsolatedNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = IsolatedNetwork::Unavailable()) GTEST_SKIP() << *reason;
    }
};

}  // namespace Quillnote::Testing
