#pragma once

// Fixtures of the installer window's tests: a report client that keeps the events it would
// send, a recording install event handler, and a run of the application loop driven from
// another thread.

#include "Quillnote.Html.Mac.Installer/IInstallEventHandler.h"
#include "platform/runtime/TimeSpan.h"
#include "updater-library/IDownloadEventHandler.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Quillnote::Html::Mac::Installer::Testing {

// A fresh report client in global mode whose events are kept here instead of being sent.
class ReportRecorder {
public:
    ReportRecorder();
    ~ReportRecorder();
    ReportRecorder(const ReportRecorder&) = delete;
    ReportRecorder& operator=(const ReportRecorder&) = delete;

    // The events captured so far, once the queue has been handled.
    std::vector<nlohmann::ordered_json> Events();
    // A tag or an extra of the global scope.
    std::optional<std::string> Tag(const std::string& name) const;
    std::optional<std::string> Extra(const std::string& name) const;
    // The names of the global scope's extras, in the order they were first set.
    std::vector<std::string> ExtraNames() const;

private:
    struct Store {
        std::mutex lock;
        std::vector<nlohmann::ordered_json> events;
    };
    std::shared_ptr<Store> store_;
};

// The value of an event's tag, "" when it has none.
std::string EventTag(const nlohmann::ordered_json& event, const std::string& name);

// Records what the install flow tells it, in order: "activity: <text>", "running? yes|no",
// "finished". IsAppRunning answers from a script, then false.
class RecordingInstallEventHandler : public IInstallEventHandler, public Quillnote::Updater::IDownloadEventHandler {
public:
    explicit RecordingInstallEventHandler(std::deque<bool> runningAnswers = {});

    void ActivityChanged(const std::string& text) override;
    bool IsAppRunning() const override;
    void InstallFinished(std::exception_ptr error) override;
    void ProgressChanged(int percent) override;

    std::vector<std::string> Calls() const;
    std::vector<std::string> Activities() const;
    std::vector<int> Percents() const;
    // Waits for InstallFinished; false when it did not come within the limit.
    bool WaitFinished(Platform::Runtime::TimeSpan limit) const;
    std::exception_ptr FinishedError() const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    mutable std::deque<bool> runningAnswers_;
    mutable std::vector<std::string> calls_;
    std::vector<int> percents_;
    bool finished_ = false;
    std::exception_ptr error_;
};

// Selects the backend of the application object for this process (before it is created):
// "headless" or "gtk".
void UseBackend(const std::string& name);

// Runs the application loop on this (the main) thread while the driver runs on another one.
// The loop must be stopped by the application or the driver; when it still runs after the
// limit, it is stopped here and the result is false.
bool RunLoopWithDriver(const std::function<void()>& driver, Platform::Runtime::TimeSpan limit);

// From a thread other than the main one: asks the main thread again and again until the
// condition holds there; false when it did not within the limit.
bool WaitOnMainThread(const std::function<bool()>& condition, Platform::Runtime::TimeSpan limit);
// From a thread other than the main one: runs work on the main thread; false when the main
// thread did not get to it within the limit.
bool RunOnMainThread(const std::function<void()>& work,
                     Platform::Runtime::TimeSpan limit = Platform::Runtime::TimeSpan::FromSeconds(10));
// From a thread other than the main one: stops the loop as the window does; false when the
// main thread did not get to it in time.
bool StopApplication();

}  // namespace Quillnote::Html::Mac::Installer::Testing
