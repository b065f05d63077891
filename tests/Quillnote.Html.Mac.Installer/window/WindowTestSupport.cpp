/*
 * Provides fixtures for the installer window's tests: a report client that keeps events instead of
 * sending them, an install event handler that logs each callback, and helpers that run or query
 * the main thread from a worker. ReportRecorder installs a global client whose before-send hook
 * copies each event into a shared store and then drops it. Scope queries read the SDK's global
 * scope. RunLoopWithDriver runs the application loop on the calling main thread while a driver
 * thread acts and a watchdog stops the loop after the limit. The other helpers post work to the
 * main-thread queue and wait for it.
 */
#include "WindowTestSupport.h"

#include "Quillnote.Html.Mac.Installer/NSApplicationExtensions.h"
#include "platform/appkit/NSApplication.h"
#include "platform/foundation/MainThreadQueue.h"
#include "platform/runtime/Environment.h"
#include "platform/runtime/Stopwatch.h"
#include "platform/sentry/SentrySdk.h"

#include <chrono>
#include <thread>

namespace Quillnote::Html::Mac::Installer::Testing {

using Platform::Foundation::MainThreadQueue;
using Platform::Runtime::Stopwatch;
using Platform::Runtime::TimeSpan;
using namespace Platform::Sentry;

namespace {

// The client of the recorder alive at the moment; one at a time.
SentryHandle& CurrentClient() {
    // A function-local static holds a single handle, so a new recorder overwrites the handle of
    // the one before it.
    static SentryHandle client;
    return client;
}

// Returns the first entry with the name, so when a name appears twice, the earlier entry is used.
std::optional<std::string> Find(const std::vector<std::pair<std::string, std::string>>& entries,
                                const std::string& name) {
    for (const auto& [key, value] : entries)
        if (key == name) return value;
    return std::nullopt;
}

}  // namespace

ReportRecorder::ReportRecorder() : store_(std::make_shared<Store>()) {
    SentryOptions options;
    // A closed local port: nothing would get through, and nothing is let out anyway.
    options.Dsn = "https://0123456789abcdef0123456789abcdef@127.0.0.1:9/1";
    options.IsGlobalModeEnabled = true;
    options.ShutdownTimeout = std::chrono::milliseconds(200);
    // The hook captures the store by shared pointer, so the store stays alive as long as the hook
    // holds it. Returning false drops each event after it has been kept.
    options.BeforeSend = [store = store_](nlohmann::ordered_json& event) {
        std::lock_guard guard(store->lock);
        store->events.push_back(event);
        return false;
    };
    // The handle is kept in the shared slot so that the destructor can close this client.
    CurrentClient() = SentrySdk::Init(std::move(options));
}

ReportRecorder::~ReportRecorder() { CurrentClient().Close(); }

std::vector<nlohmann::ordered_json> ReportRecorder::Events() {
    // Flushing first lets queued events pass through the before-send hook before the store is
    // copied.
    SentrySdk::Flush(std::chrono::seconds(5));
    std::lock_guard guard(store_->lock);
    return store_->events;
}

std::optional<std::string> ReportRecorder::Tag(const std::string& name) const {
    std::optional<std::string> value;
    // The code relies on the lambda running before ConfigureScope returns, since it fills value,
    // which is returned right after.
    SentrySdk::ConfigureScope([&](Scope& scope) { value = Find(scope.Tags(), name); });
    return value;
}

std::optional<std::string> ReportRecorder::Extra(const std::string& name) const {
    std::optional<std::string> value;
    SentrySdk::ConfigureScope([&](Scope& scope) { value = Find(scope.Extras(), name); });
    return value;
}

std::vector<std::string> ReportRecorder::ExtraNames() const {
    std::vector<std::string> names;
    SentrySdk::ConfigureScope([&](Scope& scope) {
        for (const auto& [name, value] : scope.Extras()) names.push_back(name);
    });
    return names;
}

std::string EventTag(const nlohmann::ordered_json& event, const std::string& name) {
    // A missing tags object and a missing name both give "", so a tag set to "" cannot be told
    // apart from no tag.
    if (!event.contains("tags") || !event["tags"].contains(name)) return {};
    return event["tags"][name].get<std::string>();
}

RecordingInstallEventHandler::RecordingInstallEventHandler(std::deque<bool> runningAnswers)
    : runningAnswers_(std::move(runningAnswers)) {}

void RecordingInstallEventHandler::ActivityChanged(const std::string& text) {
    std::lock_guard guard(lock_);
    calls_.push_back("activity: " + text);
}

bool RecordingInstallEventHandler::IsAppRunning() const {
    std::lock_guard guard(lock_);
    bool running = false;
    // Scripted answers are used up one per call, and after the last one every call answers false.
    // With answers {true, false}, three calls log yes, no, no.
    if (!runningAnswers_.empty()) {
        running = runningAnswers_.front();
        runningAnswers_.pop_front();
    }
    calls_.push_back(running ? "running? yes" : "running? no");
    return running;
}

void RecordingInstallEventHandler::InstallFinished(std::exception_ptr error) {
    std::lock_guard guard(lock_);
    calls_.push_back("finished");
    finished_ = true;
    error_ = std::move(error);
    // Wakes WaitFinished.
    changed_.notify_all();
}

void RecordingInstallEventHandler::ProgressChanged(int percent) {
    std::lock_guard guard(lock_);
    percents_.push_back(percent);
}

std::vector<std::string> RecordingInstallEventHandler::Calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

std::vector<std::string> RecordingInstallEventHandler::Activities() const {
    std::vector<std::string> activities;
    for (const auto& call : Calls())
        if (call.starts_with("activity: ")) activities.push_back(call.substr(10));
    return activities;
}

std::vector<int> RecordingInstallEventHandler::Percents() const {
    std::lock_guard guard(lock_);
    return percents_;
}

bool RecordingInstallEventHandler::WaitFinished(TimeSpan limit) const {
    std::unique_lock guard(lock_);
    // The predicate lets a finish that came before the wait count at once, and it also covers
    // spurious wakeups.
    return changed_.wait_for(guard, limit.ToChrono(), [&] { return finished_; });
}

std::exception_ptr RecordingInstallEventHandler::FinishedError() const {
    std::lock_guard guard(lock_);
    return error_;
}

void UseBackend(const std::string& name) {
    Platform::Runtime::Environment::SetVariable("QUILLNOTE_APPKIT_BACKEND", name);
}

bool StopApplication() {
    auto application = Platform::AppKit::NSApplication::sharedApplication();
    // StopAndWake runs on the main thread; the result tells whether the main thread got to it
    // within the default 10 s.
    return RunOnMainThread([&] { NSApplicationExtensions::StopAndWake(*application, application.get()); });
}

bool RunLoopWithDriver(const std::function<void()>& driver, TimeSpan limit) {
    auto application = Platform::AppKit::NSApplication::sharedApplication();
    std::mutex lock;
    std::condition_variable loopEnded;
    bool ended = false;
    bool timedOut = false;

    // The driver starts before the loop runs; any work it posts to the main thread waits in the
    // queue until run() picks it up.
    std::thread driverThread(driver);
    std::thread watchdog([&] {
        std::unique_lock guard(lock);
        // If the loop ended in time, the watchdog does nothing. Otherwise it marks the timeout and
        // posts a stop to the main thread.
        if (loopEnded.wait_for(guard, limit.ToChrono(), [&] { return ended; })) return;
        timedOut = true;
        MainThreadQueue::Post([application] { NSApplicationExtensions::StopAndWake(*application, application.get()); });
    });

    application->run();
    {
        std::lock_guard guard(lock);
        // ended is set under the lock so that the watchdog's predicate cannot miss it.
        ended = true;
    }
    loopEnded.notify_all();
    watchdog.join();
    // Both threads capture locals by reference, so they are joined before those locals go out of
    // scope.
    driverThread.join();
    // A stop queued by the watchdog just as the loop ended must not stop the next run.
    MainThreadQueue::RunPending();
    return !timedOut;
}

bool WaitOnMainThread(const std::function<bool()>& condition, TimeSpan limit) {
    Stopwatch elapsed = Stopwatch::StartNew();
    while (elapsed.Elapsed() < limit) {
        bool holds = false;
        // Each main-thread call is limited to the time still left, so one slow call cannot overrun
        // the overall limit; at zero ms or less, nothing is left to wait for.
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>((limit - elapsed.Elapsed()).ToChrono());
        if (remaining.count() <= 0) break;
        // If the main thread did not run the check in time, the wait ends at once with false.
        if (!MainThreadQueue::Invoke([&] { holds = condition(); }, remaining)) return false;
        if (holds) return true;
        // A 20 ms pause between polls leaves the main thread free for other work.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool RunOnMainThread(const std::function<void()>& work, TimeSpan limit) {
    return MainThreadQueue::Invoke(work, std::chrono::duration_cast<std::chrono::milliseconds>(limit.ToChrono()));
}

}  // namespace Quillnote::Html::Mac::Installer::Testing
