#pragma once

#include "Quillnote.Html.Mac.Installer/diagnostics/DiagnosticsFacts.h"
#include "Quillnote.Html.Mac.Installer/diagnostics/NetworkProbeSection.h"
#include "platform/http/IPAddress.h"
#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/CancellationTokenSource.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/TimeSpan.h"
#include "platform/runtime/Uri.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Http {
class HttpMessageHandler;
class NetworkInterface;
}  // namespace Platform::Http

namespace Quillnote::Html::Mac {

// One bounded, concurrent look at the network, configured once and run once. RunAsync starts
// every step at the same moment, each as one numbered line of a named Section: for each target
// host its name lookups, TCP connects and TLS handshakes and a HEAD request through each HTTP
// stack; HEAD requests for the control page; the two default routes; the interfaces; the
// extra describers. It reports once all have ended or the bound has passed, whichever is first,
// without waiting for what still runs. No step ever fails the run: errors become line texts.
//
// Everything a run or a step uses is its own or shared with it, so steps that outlive the run
// (or the probe object) stay safe.
class NetworkProbe {
public:
    using Section = NetworkProbeSection;
    using HandlerFactory = std::function<std::shared_ptr<Platform::Http::HttpMessageHandler>()>;
    // A way to make HTTP requests: its name and a factory of a new handler per request.
    struct Stack {
        std::string Name;
        HandlerFactory Factory;
    };
    // A further fact: a section of that name whose one line is the describer's text.
    struct Extra {
        std::string Name;
        std::function<std::string()> Describer;
    };
    // A step of the host probe: the task of its work, given the token that ends it.
    template <typename T>
    using Step = std::function<Platform::Runtime::Task<T>(Platform::Runtime::CancellationToken)>;

    struct Limits {
        // The whole run.
        Platform::Runtime::TimeSpan Bound = Platform::Runtime::TimeSpan::FromSeconds(20);
        // One name lookup, TCP connect or TLS handshake.
        Platform::Runtime::TimeSpan StepTimeout = Platform::Runtime::TimeSpan::FromSeconds(5);
        // One HEAD request.
        Platform::Runtime::TimeSpan RequestTimeout = Platform::Runtime::TimeSpan::FromSeconds(15);
    };

    // Public DNS resolvers: the route tests ask for a route to them (and send nothing).
    static const Platform::Http::IPAddress V4RouteTarget;  // 8.8.8.8
    static const Platform::Http::IPAddress V6RouteTarget;  // 2001:4860:4860::8888
    // The response headers a HEAD line reports, in this order.
    static constexpr std::array<std::string_view, 2> RecordedHeaders{"x-cache", "x-azure-ref"};

    NetworkProbe() : limits_(Limits{}) {}
    explicit NetworkProbe(Limits limits) : limits_(limits) {}

    // The settings are set before RunAsync and only read afterwards.
    const std::vector<Platform::Runtime::Uri>& Targets() const { return targets_; }
    void SetTargets(std::vector<Platform::Runtime::Uri> targets) { targets_ = std::move(targets); }
    const std::optional<Platform::Runtime::Uri>& Control() const { return control_; }
    void SetControl(Platform::Runtime::Uri control) { control_ = std::move(control); }
    const std::vector<Stack>& Stacks() const { return stacks_; }
    void SetStacks(std::vector<Stack> stacks) { stacks_ = std::move(stacks); }
    const std::vector<Extra>& Extras() const { return extras_; }
    void SetExtras(std::vector<Extra> extras) { extras_ = std::move(extras); }
    Platform::Runtime::TimeSpan Bound() const { return limits_.Bound; }
    Platform::Runtime::TimeSpan StepTimeout() const { return limits_.StepTimeout; }
    Platform::Runtime::TimeSpan RequestTimeout() const { return limits_.RequestTimeout; }

    // Reads the system's trusted certificates when the process has not yet (no step's time holds
    // that), then starts every step and returns at once. The facts: ("network." + section name,
    // its text) for each section in the order of creation (one per target, named by its host,
    // then "control", "routes", "interfaces" and each extra), then ("network.elapsed", the run's
    // milliseconds, followed by ", stopped at the N s bound" when the bound came first). A faulted
    // task when the control page is not set.
    Platform::Runtime::Task<DiagnosticsFacts> RunAsync() const;

    // Opens the line at once, then runs the step on a worker of the shared pool and finishes the
    // line with its text, or with Describe of its error. The task never fails.
    static Platform::Runtime::Task<void> Record(std::shared_ptr<Section> section, std::int32_t line,
                                                std::optional<std::string> label,
                                                std::function<Platform::Runtime::Task<std::string>()> step);
    // The innermost error as "TypeName: message" ("SocketException ConnectionRefused: ..." for a
    // socket error), cut to 200 characters.
    static std::string Describe(const std::exception_ptr& error);
    // "stopped at the bound" once the bound's token is cancelled, else the text above.
    static std::string Describe(const std::exception_ptr& error, const Platform::Runtime::CancellationToken& bound);
    // Whole milliseconds, rounded half away from zero, and " ms".
    static std::string Ms(Platform::Runtime::TimeSpan span);

    // Runs the step with a token that the bound cancels, and that cancels itself after
    // StepTimeout. A cancellation while the bound has not fired becomes a TimeoutException
    // "no answer within <StepTimeout> ms"; any other outcome, and a cancellation once the bound
    // has fired, reaches the caller as it is. The step's later outcome, after the wait has
    // ended, is dropped.
    template <typename T>
    Platform::Runtime::Task<T> WithTimeout(Step<T> step, Platform::Runtime::CancellationToken bound) const;
    Platform::Runtime::Task<void> WithTimeout(Step<void> step, Platform::Runtime::CancellationToken bound) const;

    // The target's lines 0 ("dns A"), 1 ("dns AAAA") and, once both lookups have ended, 10 + i
    // for the i-th distinct address found. The task ends when they all have their text.
    Platform::Runtime::Task<void> ProbeHost(std::shared_ptr<Section> section, const Platform::Runtime::Uri& target,
                                            Platform::Runtime::CancellationToken bound) const;
    // The text of one address line: the TCP connect to the target's port and, for "https", the
    // TLS handshake with the certificate's issuer and problems. Network failures become text.
    Platform::Runtime::Task<std::string> ConnectAndHandshake(const Platform::Runtime::Uri& target,
                                                             const Platform::Http::IPAddress& address,
                                                             Platform::Runtime::CancellationToken bound) const;
    // The line "head <host> via <stack>": status, time, HTTP version and the recorded headers of a
    // HEAD request through a new handler of the stack, or why no answer came.
    Platform::Runtime::Task<void> Head(std::shared_ptr<Section> section, std::int32_t line, const Stack& stack,
                                       const Platform::Runtime::Uri& uri,
                                       Platform::Runtime::CancellationToken bound) const;

    // "yes, from a <scope> address" when the system has a route to the target, else "no, " and
    // the error. Sends nothing.
    static std::string DescribeRoute(const Platform::Http::IPAddress& target);
    // One line per interface that is up and not loopback: "en0 Ethernet: v4 private, v6 global".
    // An error of the system's interface list passes.
    static std::string DescribeInterfaces();
    static std::string DescribeInterfaces(const std::vector<Platform::Http::NetworkInterface>& interfaces);
    // "private", "shared (CGNAT)", "link-local", "public" for IPv4; "link-local", "unique-local",
    // "global" for IPv6; "unknown" for none.
    static std::string Scope(const std::optional<Platform::Http::IPAddress>& address);

private:
    // How one step under WithTimeout ends: the first of its task's outcome and its token.
    template <typename T>
    class StepWait;

    Limits limits_;
    std::vector<Platform::Runtime::Uri> targets_;
    std::optional<Platform::Runtime::Uri> control_;
    std::vector<Stack> stacks_;
    std::vector<Extra> extras_;
};

template <typename T>
class NetworkProbe::StepWait : public std::enable_shared_from_this<StepWait<T>> {
public:
    StepWait(std::unique_ptr<Platform::Runtime::CancellationTokenSource> source,
             Platform::Runtime::CancellationToken bound, Platform::Runtime::TimeSpan timeout)
        : source_(std::move(source)), bound_(std::move(bound)), timeout_(timeout) {}

    Platform::Runtime::Task<T> Wait(Platform::Runtime::Task<T> task) {
        // A task that has ended already gives its own outcome, even with the token cancelled.
        if (task.IsCompleted()) {
            End(&task);
            return Platform::Runtime::Task<T>(result_);
        }
        // The registration keeps this wait alive until it ends (a task that never ends may be
        // dropped by everyone else); End lets it go, and the step's timer makes sure End comes.
        auto self = this->shared_from_this();
        auto registration = source_->Token().Register([self] { self->End(nullptr); });
        {
            std::lock_guard lock(mutex_);
            if (!ended_) registration_.emplace(std::move(registration));
        }
        task.ContinueWith([self](Platform::Runtime::Task<T> done) { self->End(&done); });
        return Platform::Runtime::Task<T>(result_);
    }

private:
    // `done`: the step's task, ended; null when the token ended the wait.
    void End(const Platform::Runtime::Task<T>* done) {
        using namespace Platform::Runtime;
        std::unique_ptr<CancellationTokenSource> source;
        std::optional<CancellationTokenRegistration> registration;
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            ended_ = true;
            source.swap(source_);
            registration.swap(registration_);
        }
        std::exception_ptr error;
        std::optional<T> value;
        if (done) {
            try {
                value.emplace(done->Get());
            } catch (...) {
                error = std::current_exception();
            }
        } else {
            error = std::make_exception_ptr(TaskCanceledException("A task was canceled."));
        }
        // Decided as the error arrives: a cancellation is this step's own time-out unless the
        // bound has fired by now.
        if (error && Errors::Is<OperationCanceledException>(error) && !bound_.IsCancellationRequested())
            error = std::make_exception_ptr(TimeoutException("no answer within " + Ms(timeout_)));
        // Released before the outcome reaches the caller: no timer left, no link to the bound.
        source->Dispose();
        registration.reset();
        if (error)
            result_->TrySetFromError(error);
        else
            result_->TrySetResult(std::move(*value));
    }

    std::mutex mutex_;
    bool ended_ = false;                                                        // guarded by mutex_
    std::unique_ptr<Platform::Runtime::CancellationTokenSource> source_;        // guarded by mutex_
    std::optional<Platform::Runtime::CancellationTokenRegistration> registration_;  // guarded by mutex_
    const Platform::Runtime::CancellationToken bound_;
    const Platform::Runtime::TimeSpan timeout_;
    // Continuations run on the pool, never inside a cancellation callback.
    const std::shared_ptr<Platform::Runtime::TaskState<T>> result_ =
        std::make_shared<Platform::Runtime::TaskState<T>>(true);
};

template <typename T>
Platform::Runtime::Task<T> NetworkProbe::WithTimeout(Step<T> step, Platform::Runtime::CancellationToken bound) const {
    using namespace Platform::Runtime;
    std::unique_ptr<CancellationTokenSource> source = CancellationTokenSource::CreateLinked({bound});
    source->CancelAfter(limits_.StepTimeout);
    CancellationToken token = source->Token();
    auto wait = std::make_shared<StepWait<T>>(std::move(source), bound, limits_.StepTimeout);
    Task<T> task;
    try {
        task = step(token);
    } catch (...) {
        task = Task<T>::FromException(std::current_exception());
    }
    return wait->Wait(std::move(task));
}

}  // namespace Quillnote::Html::Mac
