#include "tests/support/Dnsmasq.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

namespace Quillnote::Testing {

bool Dnsmasq::IsInstalled() {
    return std::system("command -v dnsmasq >/dev/null 2>&1 || test -x /usr/sbin/dnsmasq") == 0;
}

Dnsmasq::Dnsmasq(const Zone& zone) {
    char folder[] = "/tmp/dnsmasq-test-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("cannot make a folder for dnsmasq");
    folder_ = folder;
    {
        std::ofstream hosts(folder_ + "/hosts");
        for (const auto& [name, address] : zone.Hosts) hosts << address << ' ' << name << '\n';
    }
    // --local makes it the authority of the zone; --user=root with an empty --group keeps it
    // from changing ids, which a user namespace would refuse. Without --keep-in-foreground it
    // returns once it listens, or fails with its reason.
    std::string command = "PATH=\"$PATH:/usr/sbin\" dnsmasq --no-resolv --no-hosts --no-poll --addn-hosts=" + folder_ +
                          "/hosts --local=/" + zone.Domain + "/ --listen-address=127.0.0.1 --bind-interfaces" +
                          " --user=root --group= --pid-file=" + folder_ + "/pid --log-facility=" + folder_ + "/log";
    for (const auto& name : zone.NamesWithoutAddress) command += " --txt-record=" + name + ",none";
    IsolatedNetwork::Run(command);
    resolver_.emplace("/etc/resolv.conf", "nameserver 127.0.0.1\n");
}

Dnsmasq::~Dnsmasq() {
    std::ifstream pid(folder_ + "/pid");
    pid_t id = 0;
    if (pid >> id && id > 0 && kill(id, SIGTERM) == 0) {
        // The daemon's parent has gone, so it is a child of the namespace's first process, this
        // program: reap it. Otherwise wait for it to vanish.
        if (waitpid(id, nullptr, 0) != id)
            for (int i = 0; i < 500 && kill(id, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace Quillnote::Testing
