/*
 * Reads and validates the fault file anew on every query, so changes take effect on the next
 * request, while use counts for rules with "times" live in memory for the server's lifetime.
 */
#include "tests/support/fake-internet/FaultConfig.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Quillnote::Testing::FakeInternet {

FaultConfig::FaultConfig(std::filesystem::path file, std::set<std::string> knownHosts)
    : file_(std::move(file)), knownHosts_(std::move(knownHosts)) {}

nlohmann::json FaultConfig::Read() const {
    std::ifstream in(file_);
    // A missing file means no faults at all.
    if (!in) return nlohmann::json::object();
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json config;
    try {
        config = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(file_.string() + ": " + e.what());
    }
    if (!config.is_object()) throw std::runtime_error(file_.string() + ": must hold an object");
    for (const auto& [host, entry] : config.items()) {
        if (!knownHosts_.contains(host)) throw std::runtime_error(file_.string() + ": unknown host " + host);
        if (!entry.is_object()) throw std::runtime_error(file_.string() + ": " + host + " must be an object");
        for (const auto& [key, value] : entry.items()) {
            // "refuse" must be a boolean, "paths" an object, and any other key is rejected.
            if (key == "refuse" ? !value.is_boolean() : key == "paths" ? !value.is_object() : true) {
                throw std::runtime_error(file_.string() + ": " + host + ": unexpected \"" + key + "\"");
            }
        }
    }
    return config;
}

std::optional<FaultRule> FaultConfig::RuleFor(const std::string& host, const std::string& path) {
    // The file is read outside the mutex, which guards only the use counts.
    auto config = Read();
    if (!config.contains(host) || !config[host].contains("paths")) return std::nullopt;
    const auto& paths = config[host]["paths"];

    std::lock_guard lock(mutex_);
    // When the exact path's rule is used up by "times", the "*" rule still gets its turn.
    for (const std::string& key : {path, std::string("*")}) {
        if (!paths.contains(key)) continue;
        FaultRule rule;
        try {
            // A rule is parsed only when it matches, so a bad rule fails the first request that
            // hits it.
            rule = FaultRule::FromJson(paths[key]);
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error(file_.string() + ": " + host + " " + key + ": " + e.what());
        }
        // Counts are keyed by "host path" and survive rereads of the file, so editing the file
        // does not reset them; "times": 0 never applies.
        auto& uses = uses_[host + " " + key];
        if (rule.times && uses >= *rule.times) continue;
        ++uses;
        return rule;
    }
    return std::nullopt;
}

bool FaultConfig::Refuses(const std::string& host) const {
    auto config = Read();
    return config.contains(host) && config[host].value("refuse", false);
}

// The first call is always true; a missing file counts as a time of its own, so the file appearing
// or vanishing reports a change.
bool FaultConfig::Changed() {
    std::error_code ec;
    auto time = std::filesystem::last_write_time(file_, ec);
    std::optional<std::filesystem::file_time_type> now;
    if (!ec) now = time;
    bool changed = !checked_ || now != seen_;
    checked_ = true;
    seen_ = now;
    return changed;
}

} // namespace Quillnote::Testing::FakeInternet
