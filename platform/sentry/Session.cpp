/*
 * Tracks one release-health session and turns it into the JSON sent as its updates. The status
 * stays Ok until End picks Exited or Errored from the error count; once ended, ReportError and End
 * do nothing and TakeUpdate no longer moves the timestamp. TakeUpdate bumps the sequence, copies
 * the session and then clears init, so only the first copy carries init true.
 */
#include "platform/sentry/Session.h"

#include "platform/sentry/Iso8601.h"
#include "platform/sentry/SentryId.h"

namespace Platform::Sentry {

namespace {
const char* StatusName(Session::Status status) {
    switch (status) {
        case Session::Status::Ok: return "ok";
        case Session::Status::Exited: return "exited";
        case Session::Status::Errored: return "errored";
    }
    // Reached only for a value outside the three enumerators.
    return "ok";
}
}  // namespace

Session::Session(std::string release, std::string environment, std::chrono::system_clock::time_point started)
    : id_(SentryId::NewSessionId()),
      release_(std::move(release)),
      environment_(std::move(environment)),
      started_(started),
      timestamp_(started) {}

bool Session::ReportError() {
    if (IsEnded()) return false;
    // True only when the count goes from 0 to 1; later errors are still counted but return false.
    return ++errors_ == 1;
}

void Session::End(std::chrono::system_clock::time_point now) {
    if (IsEnded()) return;
    status_ = errors_ > 0 ? Status::Errored : Status::Exited;
    timestamp_ = now;
}

Session Session::TakeUpdate(std::chrono::system_clock::time_point now) {
    if (!IsEnded()) timestamp_ = now;
    ++sequence_;
    // The copy is taken before init is cleared, so the first update still carries the flag.
    Session update = *this;
    init_ = false;
    return update;
}

nlohmann::ordered_json Session::ToJson() const {
    nlohmann::ordered_json json;
    json["sid"] = id_;
    json["init"] = init_;
    json["started"] = Iso8601::Format(started_);
    json["timestamp"] = Iso8601::Format(timestamp_);
    json["seq"] = sequence_;
    json["status"] = StatusName(status_);
    json["errors"] = errors_;
    // Seconds from start to the end time set by End, e.g. 90.5 for an end 90.5 s after start; left
    // out while the status is Ok.
    if (IsEnded()) json["duration"] = std::chrono::duration<double>(timestamp_ - started_).count();
    json["attrs"] = {{"release", release_}, {"environment", environment_}};
    return json;
}

}  // namespace Platform::Sentry
