/*
 * Turns a downloader's hosts into one network probe run and turns the resulting facts into
 * error-report extras. The Run overloads narrow down to the list form. That form builds the
 * release-info URIs, configures a NetworkProbe with two HTTP stacks and two extra describers,
 * starts it and blocks for a bounded time. AddTo copies the facts and any earlier download
 * failures into a Sentry scope. Trim and WithoutQuery are used by the proxy and extension
 * describers.
 */
#include "Quillnote.Html.Mac.Installer/diagnostics/DownloadDiagnostics.h"

#include "Quillnote.Html.Mac.Installer/transport/UpdateDownloadHandler.h"
#include "platform/cfnetwork/CFNetworkCopySystemProxySettings.h"
#include "platform/cfnetwork/SystemWebProxy.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/http/SocketsHttpHandler.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Text.h"
#include "platform/sentry/Scope.h"
#include "updater-library/Downloader.h"

#include <algorithm>

namespace Quillnote::Html::Mac {

using Platform::Runtime::Text;
using Platform::Runtime::TimeSpan;
using Platform::Runtime::Uri;
using Quillnote::Updater::DownloadFailure;
namespace Errors = Platform::Runtime::Errors;

const Uri DownloadDiagnostics::ControlUri("https://captive.apple.com/library/test/success.html");

DiagnosticsFacts DownloadDiagnostics::Run(const Quillnote::Updater::Downloader& downloader) {
    return Run(downloader, Settings{});
}

DiagnosticsFacts DownloadDiagnostics::Run(const Quillnote::Updater::Downloader& downloader, const Settings& settings) {
    return Run(downloader.BaseUrls(), downloader.ReleaseInfoPath(), settings);
}

DiagnosticsFacts DownloadDiagnostics::Run(const std::vector<std::string>& baseUrls, const std::string& releaseInfoPath,
                                          const Settings& settings) {
    // Shared with the proxies describer, which may outlive this call.
    auto targets = std::make_shared<std::vector<Uri>>();
    for (const auto& baseUrl : baseUrls) targets->emplace_back(baseUrl + "/" + releaseInfoPath);

    NetworkProbe probe(settings.Probe);
    // The probe keeps its own copy; the shared vector remains for the proxies describer below.
    probe.SetTargets(*targets);
    probe.SetControl(settings.Control);
    // The stack names appear in the HEAD line labels. Each factory call makes a new handler, so no
    // connection is reused between requests.
    probe.SetStacks({{"nsurlsession", [] { return UpdateDownloadHandler::Create(); }},
                     {"sockets", [] {
                          // Its default settings, which on the platform take the system's proxy.
                          auto handler = std::make_shared<Platform::Http::SocketsHttpHandler>();
                          handler->SetProxy(std::make_shared<Platform::CFNetwork::SystemWebProxy>());
                          return handler;
                      }}});
    // Captured by value and by shared pointer, because a describer may still be running on a
    // worker after Run has returned at its wait limit.
    probe.SetExtras({{"proxies", [targets, control = settings.Control] {
                          return DescribeProxies(*targets, control, Platform::CFNetwork::CFNetworkCopySystemProxySettings());
                      }},
                     {"network-extensions", [timeout = settings.ExtensionList] {
                          return DescribeNetworkExtensions(timeout);
                      }}});

    auto run = probe.RunAsync();
    // Never Infinite (-1 ms): a wait shorter than nothing ends at once.
    TimeSpan wait = std::max(settings.Probe.Bound + settings.WaitGrace, TimeSpan::Zero);
    // With the defaults the wait is 20 s + 5 s = 25 s. A grace of -30 s would give -10 s, which is
    // clamped to zero, so the wait checks once and gives up unless the run has already ended.
    if (!run.Wait(wait)) return {{"network.elapsed", "the probe did not return"}};
    return run.Get();
}

void DownloadDiagnostics::AddTo(Platform::Sentry::Scope& scope, const DiagnosticsFacts& facts,
                                const std::shared_ptr<const std::vector<DownloadFailure>>& failures) {
    for (const auto& [name, text] : facts) scope.SetExtra(name, text);
    // A null or empty failure list leaves the scope with only the facts.
    if (!failures || failures->empty()) return;
    std::string lines;
    for (const auto& failure : *failures) {
        // A separator goes only between entries, so the text has no trailing newline.
        if (!lines.empty()) lines += '\n';
        // The failure's own error, not its innermost, and whole.
        lines += failure.Url() + ": " + Errors::TypeName(failure.Error()) + ": " + Errors::Message(failure.Error());
    }
    scope.SetExtra("download.failures_before_served", lines);
}

std::string DownloadDiagnostics::Trim(std::string_view text) {
    return std::string(Text::Left(text, DescriptionLimit));
}

std::optional<std::string> DownloadDiagnostics::WithoutQuery(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return text->substr(0, text->find('?'));
}

}  // namespace Quillnote::Html::Mac
