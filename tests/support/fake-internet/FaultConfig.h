#pragma once

#include "tests/support/fake-internet/FaultRule.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace Quillnote::Testing::FakeInternet {

// The test's script of faults, a JSON file read again for every request so that a test can
// change it between runs without restarting the server:
//   { "<host>": { "refuse": true, "paths": { "<path>" | "*": { <FaultRule> } } } }
// A malformed file raises std::runtime_error naming the problem.
class FaultConfig {
public:
    FaultConfig(std::filesystem::path file, std::set<std::string> knownHosts);

    // The rule for a request path (query excluded): the exact path first, then "*". A rule
    // with "times" applies to that many requests of this server's life and then no more.
    std::optional<FaultRule> RuleFor(const std::string& host, const std::string& path);

    bool Refuses(const std::string& host) const;

    // True when the file's modification time or presence changed since the last call.
    bool Changed();

private:
    nlohmann::json Read() const;

    std::filesystem::path file_;
    std::set<std::string> knownHosts_;
    std::mutex mutex_;
    std::map<std::string, std::uint64_t> uses_;
    std::optional<std::filesystem::file_time_type> seen_;
    bool checked_ = false;
};

} // namespace Quillnote::Testing::FakeInternet
