#include "platform/sentry/ReportSender.h"

#include "platform/sentry/Envelope.h"
#include "platform/sentry/Gzip.h"
#include "platform/sentry/Iso8601.h"
#include "platform/sentry/SdkInfo.h"

#include <optional>

namespace Platform::Sentry {

ReportSender::ReportSender(Dsn dsn, HttpTransport::Settings settings, BeforeSendCallback beforeSend)
    : dsn_(std::move(dsn)), transport_(std::move(settings)), beforeSend_(std::move(beforeSend)) {}

void ReportSender::Send(Report report) {
    try {
        auto now = RateLimits::Clock::now();
        if (report.Event && limits_.IsLimited("error", now)) report.Event.reset();
        if (report.SessionUpdate && limits_.IsLimited("session", now)) report.SessionUpdate.reset();
        if (!report.Event && !report.SessionUpdate) return;

        std::optional<nlohmann::ordered_json> event;
        if (report.Event) {
            event = report.Event->ToJson();
            bool keep = true;
            if (beforeSend_) {
                try {
                    keep = beforeSend_(*event);
                } catch (...) {
                    keep = true;  // a faulty hook must not cost the report
                }
            }
            if (!keep) event.reset();
        }

        // Stamped after the event is built, which names its stack frames.
        nlohmann::ordered_json header;
        if (event) header["event_id"] = report.Event->EventId;
        header["dsn"] = dsn_.Original();
        header["sdk"] = {{"name", SdkInfo::Name}, {"version", SdkInfo::Version}};
        header["sent_at"] = Iso8601::Format(std::chrono::system_clock::now());
        Envelope envelope(std::move(header));
        if (event) envelope.AddItem("event", *event);
        if (report.SessionUpdate) envelope.AddItem("session", report.SessionUpdate->ToJson());
        if (!envelope.HasItems()) return;

        std::string text = envelope.Serialize();
        std::string body = Gzip::Compress(text);
        std::vector<std::string> headers{"Content-Type: application/x-sentry-envelope",
                                         "X-Sentry-Auth: " + dsn_.AuthHeader(SdkInfo::ClientName())};
        if (body.empty()) {
            body = std::move(text);
        } else {
            headers.emplace_back("Content-Encoding: gzip");
        }

        HttpTransportResult response = transport_.Post(dsn_.EnvelopeUrl(), headers, body);
        if (response.Error.empty())
            limits_.Update(response.Status, response.Header("retry-after"), response.Header("x-sentry-rate-limits"),
                           RateLimits::Clock::now());
    } catch (...) {
        // A report that cannot be built or sent is lost; the program goes on.
    }
}

}  // namespace Platform::Sentry
