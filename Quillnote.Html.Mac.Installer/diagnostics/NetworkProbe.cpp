/*
 * Implements the probe's run. RunAsync copies the probe into a shared object and creates one
 * Section per target, then "control", "routes", "interfaces" and one per extra. It starts every
 * step as a task that writes into a numbered line of its section. Record turns one step's result
 * or error into that line's text, and Describe formats errors. The void WithTimeout routes through
 * the bool form. The run reports when all steps have ended or the bound delay has fired, whichever
 * comes first; at the bound it cancels the shared source and reports what the sections hold.
 */
#include "Quillnote.Html.Mac.Installer/diagnostics/NetworkProbe.h"

#include "platform/http/SocketErrors.h"
#include "platform/runtime/Async.h"
#include "platform/runtime/CancellationTokenSource.h"
#include "platform/runtime/Stopwatch.h"
#include "platform/runtime/Text.h"
#include "platform/security/SystemTrustStore.h"

namespace Quillnote::Html::Mac {

using namespace Platform::Runtime;
using Platform::Http::IPAddress;

const IPAddress NetworkProbe::V4RouteTarget = IPAddress::Parse("8.8.8.8");
const IPAddress NetworkProbe::V6RouteTarget = IPAddress::Parse("2001:4860:4860::8888");

namespace {

constexpr std::size_t kMaxErrorText = 200;

void LoadTrustedCertificates() {
    try {
        // Called only for its side effect; the store it returns is discarded.
        Platform::Security::SystemTrustStore::Current();
    } catch (const Exception&) {
        // The steps that need them meet the same error and report it.
    }
}

}  // namespace

Task<DiagnosticsFacts> NetworkProbe::RunAsync() const {
    try {
        // Checked before anything starts. The throw is caught below and returned as a faulted
        // task, so callers never see a synchronous throw.
        if (!control_) throw InvalidOperationException("The probe's control page is not set.");
        // The steps keep their own copy of the settings: they may outlive this object.
        auto self = std::make_shared<const NetworkProbe>(*this);
        // Every handshake and HTTPS request trusts the system's certificates: read first, if no
        // one has yet, so that no step's time holds the reading of the bundle.
        LoadTrustedCertificates();
        // Started after the certificate load, so the elapsed time excludes it.
        auto clock = Stopwatch::StartNew();
        // Two timers share the bound: this delay decides when the facts are reported, and the
        // source below cancels the steps.
        Task<void> boundDelay = Async::Delay(limits_.Bound);
        // Cancels itself at the bound too, independently of the delay; never disposed, so its
        // timer runs whatever happens to the run.
        auto boundSource = std::make_shared<CancellationTokenSource>(limits_.Bound);
        CancellationToken bound = boundSource->Token();

        std::vector<std::shared_ptr<Section>> sections;
        std::vector<Task<void>> tasks;
        // Sections are shared pointers held in creation order, which is the order of the reported
        // facts, and the continuation keeps them alive.
        auto newSection = [&sections](std::string name) {
            return sections.emplace_back(std::make_shared<Section>(std::move(name)));
        };
        auto headLines = [&](const std::shared_ptr<Section>& section, std::int32_t first, const Uri& uri) {
            for (std::size_t i = 0; i < stacks_.size(); ++i)
                tasks.push_back(self->Head(section, first + static_cast<std::int32_t>(i), stacks_[i], uri, bound));
        };
        for (const auto& target : targets_) {
            auto section = newSection(target.Host());
            tasks.push_back(self->ProbeHost(section, target, bound));
            headLines(section, 1000, target);
        }
        headLines(newSection("control"), 0, *control_);
        auto routes = newSection("routes");
        // The route description is computed synchronously, but Record calls this on a worker, so
        // it does not block RunAsync.
        tasks.push_back(Record(routes, 0, "ipv4 default route",
                               [] { return Task<std::string>::FromResult(DescribeRoute(V4RouteTarget)); }));
        tasks.push_back(Record(routes, 1, "ipv6 default route",
                               [] { return Task<std::string>::FromResult(DescribeRoute(V6RouteTarget)); }));
        tasks.push_back(Record(newSection("interfaces"), 0, std::nullopt,
                               [] { return Task<std::string>::FromResult(DescribeInterfaces()); }));
        for (const auto& extra : extras_) {
            tasks.push_back(Record(newSection(extra.Name), 0, std::nullopt,
                                   [describer = extra.Describer] { return Async::Run(describer); }));
        }

        // None of the collected tasks faults, since Record, ProbeHost and Head put errors into
        // their lines.
        Task<void> allEnded = Async::WhenAll(std::move(tasks));
        return Async::WhenAny(std::vector<Task<void>>{allEnded, boundDelay})
            .ContinueWith([self, clock, boundDelay, boundSource, sections](Task<Task<void>> first) {
                // If both tasks have ended, WhenAny yields whichever completed first.
                bool atBound = first.Get() == boundDelay;
                // Whatever still runs ends now; nothing waits for it.
                if (atBound) boundSource->Cancel();
                DiagnosticsFacts facts;
                for (const auto& section : sections) facts.emplace_back("network." + section->Name(), section->Describe());
                std::string elapsed = Ms(clock.Elapsed());
                // For example "20012 ms, stopped at the 20 s bound".
                if (atBound) elapsed += ", stopped at the " + FormatWholeSeconds(self->Bound()) + " s bound";
                facts.emplace_back("network.elapsed", std::move(elapsed));
                return facts;
            });
    } catch (...) {
        // Any exception before the steps start, including the missing control page, becomes a
        // faulted task rather than a throw.
        return Task<DiagnosticsFacts>::FromException(std::current_exception());
    }
}

Task<void> NetworkProbe::Record(std::shared_ptr<Section> section, std::int32_t line, std::optional<std::string> label,
                                std::function<Task<std::string>()> step) {
    // Opened synchronously, so the line belongs to its section even if the run reports before the
    // step ends.
    section->Start(line, std::move(label));
    // The step is called on a worker, so the caller gets the task at once.
    Task<std::string> text = Async::Unwrap(Async::Run([step = std::move(step)] { return step(); }));
    return text.ContinueWith([section, line](Task<std::string> done) {
        std::string result;
        try {
            result = done.Get();
        } catch (...) {
            result = Describe(std::current_exception());
        }
        section->Finish(line, std::move(result));
    });
}

std::string NetworkProbe::Describe(const std::exception_ptr& error) {
    // The nested cause, not the wrapper, names the error.
    std::exception_ptr innermost = Errors::Innermost(error);
    std::string text = Errors::TypeName(innermost);
    // A code name is added only when SocketErrors recognises the error.
    if (const std::string* code = Platform::Http::SocketErrors::CodeNameOf(innermost)) text += " " + *code;
    text += ": " + Errors::Message(innermost);
    return std::string(Text::Left(text, kMaxErrorText));
}

std::string NetworkProbe::Describe(const std::exception_ptr& error, const CancellationToken& bound) {
    // Once the bound has fired, any error is read as a consequence of it rather than described on
    // its own.
    return bound.IsCancellationRequested() ? "stopped at the bound" : Describe(error);
}

std::string NetworkProbe::Ms(TimeSpan span) { return FormatMilliseconds(span); }

Task<void> NetworkProbe::WithTimeout(Step<void> step, CancellationToken bound) const {
    // The generic wait holds a value, so the void step is mapped to true. Get rethrows the step's
    // error so it still reaches the wait.
    Step<bool> done = [step = std::move(step)](CancellationToken token) {
        return step(token).ContinueWith([](Task<void> ended) {
            ended.Get();
            return true;
        });
    };
    // The bool is dropped. Get rethrows the time-out or any other error to the caller.
    return WithTimeout<bool>(std::move(done), bound).ContinueWith([](Task<bool> ended) { ended.Get(); });
}

}  // namespace Quillnote::Html::Mac
