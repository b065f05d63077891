#pragma once

#include "platform/sentry/Dsn.h"
#include "platform/sentry/HttpTransport.h"
#include "platform/sentry/RateLimits.h"
#include "platform/sentry/Report.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace Platform::Sentry {

// Turns reports into envelopes and POSTs them, honouring the service's rate limits.
// Send runs on the sending thread only; Abort and LimitNaming may come from any thread.
//
// Naming an error's stack frames first loads the program's debug information, once per thread:
// a second or more for a build with debug information on a loaded machine. It runs on a thread
// of its own (started with the first error), so that a close need not lose the event to it.
class ReportSender {
public:
    using BeforeSendCallback = std::function<bool(nlohmann::ordered_json& event)>;
    using Clock = std::chrono::steady_clock;

    ReportSender(Dsn dsn, HttpTransport::Settings settings, BeforeSendCallback beforeSend);
    // Ends the naming thread; one still naming is left to end on its own.
    ~ReportSender();
    ReportSender(const ReportSender&) = delete;
    ReportSender& operator=(const ReportSender&) = delete;

    // Never throws. Items of a rate-limited category are dropped, not retried.
    void Send(Report report);
    // Ends a request in progress and stops waiting for the names of stack frames.
    void Abort();
    // From now on an event waits for the names of its stack frames until `deadline` at most,
    // then goes with their addresses alone (the service names them from the debug images).
    void LimitNaming(Clock::time_point deadline);

private:
    struct Naming;
    static void NameFrames(const std::shared_ptr<Naming>& naming);
    nlohmann::ordered_json EventJson(SentryEvent event);

    std::shared_ptr<Naming> naming_;
    std::thread namer_;  // started with the first error's event; touched on the sending thread only
    Dsn dsn_;
    HttpTransport transport_;
    RateLimits limits_;
    BeforeSendCallback beforeSend_;
};

}  // namespace Platform::Sentry
