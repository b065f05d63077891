#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace Platform::Sentry {

// A release-health session: one per run of the program while session tracking is on.
class Session {
public:
    enum class Status { Ok, Exited, Errored };

    Session(std::string release, std::string environment, std::chrono::system_clock::time_point started);

    const std::string& Id() const noexcept { return id_; }
    Status CurrentStatus() const noexcept { return status_; }
    int Errors() const noexcept { return errors_; }
    bool IsEnded() const noexcept { return status_ != Status::Ok; }

    // Counts one captured error; true for the first one, which is worth an update at once.
    bool ReportError();
    // "exited", or "errored" when errors were captured.
    void End(std::chrono::system_clock::time_point now);
    // A copy to send, stamped now; only the first update carries init.
    Session TakeUpdate(std::chrono::system_clock::time_point now);

    nlohmann::ordered_json ToJson() const;

private:
    std::string id_;
    std::string release_;
    std::string environment_;
    std::chrono::system_clock::time_point started_;
    std::chrono::system_clock::time_point timestamp_;
    Status status_ = Status::Ok;
    int errors_ = 0;
    int64_t sequence_ = 0;
    bool init_ = true;
};

}  // namespace Platform::Sentry
