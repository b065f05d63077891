#include "platform/sentry/ReportSender.h"

#include "platform/sentry/Envelope.h"
#include "platform/sentry/Gzip.h"
#include "platform/sentry/Iso8601.h"
#include "platform/sentry/SdkInfo.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>

namespace Platform::Sentry {

// Shared with the naming thread, so that a thread left naming after the sender is gone still has
// everything it touches.
struct ReportSender::Naming {
    struct Result {
        bool done = false;
        std::optional<nlohmann::ordered_json> event;  // none when it could not be built
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;  // guarded by mutex
    bool ending = false;                     // guarded by mutex
    bool busy = false;                       // guarded by mutex
    std::optional<Clock::time_point> limit;  // guarded by mutex
};

ReportSender::ReportSender(Dsn dsn, HttpTransport::Settings settings, BeforeSendCallback beforeSend)
    : naming_(std::make_shared<Naming>()),
      dsn_(std::move(dsn)),
      transport_(std::move(settings)),
      beforeSend_(std::move(beforeSend)) {}

ReportSender::~ReportSender() {
    bool busy = false;
    {
        std::lock_guard lock(naming_->mutex);
        naming_->ending = true;
        naming_->jobs.clear();
        busy = naming_->busy;
    }
    naming_->changed.notify_all();
    if (!namer_.joinable()) return;
    // Naming cannot be interrupted; a thread still at it ends on its own once it is done.
    if (busy) {
        namer_.detach();
    } else {
        namer_.join();
    }
}

void ReportSender::Abort() {
    LimitNaming(Clock::now());
    transport_.Abort();
}

void ReportSender::LimitNaming(Clock::time_point deadline) {
    {
        std::lock_guard lock(naming_->mutex);
        if (!naming_->limit || deadline < *naming_->limit) naming_->limit = deadline;
    }
    naming_->changed.notify_all();
}

void ReportSender::NameFrames(const std::shared_ptr<Naming>& naming) {
    std::unique_lock lock(naming->mutex);
    for (;;) {
        naming->changed.wait(lock, [&] { return naming->ending || !naming->jobs.empty(); });
        if (naming->ending) return;
        std::function<void()> job = std::move(naming->jobs.front());
        naming->jobs.pop_front();
        naming->busy = true;
        lock.unlock();
        job();
        lock.lock();
        naming->busy = false;
    }
}

nlohmann::ordered_json ReportSender::EventJson(SentryEvent captured) {
    if (!captured.Error) return captured.ToJson();
    if (!namer_.joinable()) {
        try {
            namer_ = std::thread([naming = naming_] { NameFrames(naming); });
        } catch (const std::system_error&) {
            return captured.ToJson();  // no thread to spare: named here, however long it takes
        }
    }
    auto event = std::make_shared<const SentryEvent>(std::move(captured));
    auto result = std::make_shared<Naming::Result>();
    {
        std::lock_guard lock(naming_->mutex);
        naming_->jobs.emplace_back([naming = naming_.get(), event, result] {
            std::optional<nlohmann::ordered_json> json;
            try {
                json = event->ToJson();
            } catch (...) {
            }
            std::lock_guard lock(naming->mutex);
            result->done = true;
            result->event = std::move(json);
            naming->changed.notify_all();
        });
    }
    naming_->changed.notify_all();

    {
        std::unique_lock lock(naming_->mutex);
        while (!result->done) {
            if (!naming_->limit) {
                naming_->changed.wait(lock);
            } else if (naming_->changed.wait_until(lock, *naming_->limit) == std::cv_status::timeout) {
                break;
            }
        }
        if (result->done && result->event) return std::move(*result->event);
    }
    return event->ToJson(false);
}

void ReportSender::Send(Report report) {
    try {
        auto now = RateLimits::Clock::now();
        if (report.Event && limits_.IsLimited("error", now)) report.Event.reset();
        if (report.SessionUpdate && limits_.IsLimited("session", now)) report.SessionUpdate.reset();
        if (!report.Event && !report.SessionUpdate) return;

        std::optional<nlohmann::ordered_json> event;
        if (report.Event) {
            event = EventJson(*report.Event);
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
