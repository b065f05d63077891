#pragma once

#include "Quillnote.Html.Mac.Installer/diagnostics/DiagnosticsFacts.h"
#include "Quillnote.Html.Mac.Installer/diagnostics/NetworkProbe.h"
#include "platform/runtime/TimeSpan.h"
#include "platform/runtime/Uri.h"
#include "updater-library/DownloadFailure.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Foundation {
class NSDictionary;
}
namespace Platform::Sentry {
class Scope;
}
namespace Quillnote::Updater {
class Downloader;
}

namespace Quillnote::Html::Mac {

// What the network looks like when a package download failed, or was served only after other
// hosts had failed: one bounded network probe over the download hosts, a control page, both
// HTTP stacks, the proxies and the network extensions, turned into facts for the error report.
class DownloadDiagnostics {
public:
    DownloadDiagnostics() = delete;

    // The platform vendor's connectivity test page.
    static const Platform::Runtime::Uri ControlUri;
    // How long the network-extension listing tool may run.
    static constexpr Platform::Runtime::TimeSpan ExtensionListTimeout = Platform::Runtime::TimeSpan::FromSeconds(3);
    // How much longer than the probe's bound Run waits for the probe.
    static constexpr Platform::Runtime::TimeSpan ProbeWaitGrace = Platform::Runtime::TimeSpan::FromSeconds(5);
    // The longest proxy or network-extension description, in characters.
    static constexpr std::size_t DescriptionLimit = 1500;

    // What Run uses; the defaults are the program's. Tests pass a control page of their own and
    // shorter limits.
    struct Settings {
        Platform::Runtime::Uri Control = ControlUri;
        NetworkProbe::Limits Probe;
        // Run waits Probe.Bound + WaitGrace; a negative grace makes the wait end before the bound.
        Platform::Runtime::TimeSpan WaitGrace = ProbeWaitGrace;
        Platform::Runtime::TimeSpan ExtensionList = ExtensionListTimeout;
    };

    // Probes the downloader's base URLs (each joined with "/" and its ReleaseInfoPath) and blocks
    // until the probe returns its facts, for at most the probe's bound + ProbeWaitGrace (25 s).
    // When the wait runs out: the single fact ("network.elapsed", "the probe did not return"), and
    // the probe goes on by itself until its own bound. A base URL that does not make an absolute
    // URI raises FormatException before anything starts.
    static DiagnosticsFacts Run(const Quillnote::Updater::Downloader& downloader);
    static DiagnosticsFacts Run(const Quillnote::Updater::Downloader& downloader, const Settings& settings);
    static DiagnosticsFacts Run(const std::vector<std::string>& baseUrls, const std::string& releaseInfoPath,
                                const Settings& settings);

    // Sets one extra per fact, in order (a later fact of the same name wins), and, when failures
    // holds any, "download.failures_before_served": one line per failure, "<url>: <type name of
    // its error>: <that error's message>", joined by "\n".
    static void AddTo(Platform::Sentry::Scope& scope, const DiagnosticsFacts& facts,
                      const std::shared_ptr<const std::vector<Quillnote::Updater::DownloadFailure>>& failures);

    // The system proxy settings and the proxies the system would use for each target and then
    // for ControlUri, one line each; "no settings" when the system has none. Trimmed.
    static std::string DescribeProxies(const std::vector<Platform::Runtime::Uri>& targets);
    // The same over the given settings (null: none), with control in place of ControlUri.
    static std::string DescribeProxies(const std::vector<Platform::Runtime::Uri>& targets,
                                       const Platform::Runtime::Uri& control,
                                       const std::shared_ptr<Platform::Foundation::NSDictionary>& settings);

    // The entries of the network-extension sections that "/usr/bin/systemextensionsctl list"
    // prints by its exit (a process it leaves behind holding the output is not waited for), one
    // per line, trimmed; "none" when there are none, "timed out" (the tool killed) when it has
    // not exited within ExtensionListTimeout. A tool that cannot be started raises the process
    // launcher's error.
    static std::string DescribeNetworkExtensions();
    static std::string DescribeNetworkExtensions(Platform::Runtime::TimeSpan timeout);

    // The text's first DescriptionLimit characters; a shorter text whole.
    static std::string Trim(std::string_view text);
    // The text before its first "?"; the whole text when it has none; none for none.
    static std::optional<std::string> WithoutQuery(const std::optional<std::string>& text);
};

}  // namespace Quillnote::Html::Mac
