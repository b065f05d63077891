#pragma once

#include "platform/sentry/Dsn.h"
#include "platform/sentry/HttpTransport.h"
#include "platform/sentry/RateLimits.h"
#include "platform/sentry/Report.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace Platform::Sentry {

// Turns reports into envelopes and POSTs them, honouring the service's rate limits.
// Send runs on the sending thread only; Abort may come from any thread.
class ReportSender {
public:
    using BeforeSendCallback = std::function<bool(nlohmann::ordered_json& event)>;

    ReportSender(Dsn dsn, HttpTransport::Settings settings, BeforeSendCallback beforeSend);

    // Never throws. Items of a rate-limited category are dropped, not retried.
    void Send(Report report);
    // Ends a request in progress and cuts short the resolving of stack frames.
    void Abort() { transport_.Abort(); }

private:
    Dsn dsn_;
    HttpTransport transport_;
    RateLimits limits_;
    BeforeSendCallback beforeSend_;
};

}  // namespace Platform::Sentry
