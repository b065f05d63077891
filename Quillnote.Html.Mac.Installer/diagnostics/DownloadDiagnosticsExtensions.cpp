#include "Quillnote.Html.Mac.Installer/diagnostics/DownloadDiagnostics.h"

#include "Quillnote.Html.Mac.Installer/PlatformTools.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/Stopwatch.h"
#include "platform/runtime/Text.h"

#include <algorithm>

namespace Quillnote::Html::Mac {

using Platform::Runtime::Process;
using Platform::Runtime::ProcessStartInfo;
using Platform::Runtime::Stopwatch;
using Platform::Runtime::Text;
using Platform::Runtime::TimeSpan;

namespace {

constexpr TimeSpan kLastOutput = TimeSpan::FromMilliseconds(100);

// The entry lines of the listing's network-extension sections: a section begins with a "---"
// line that names its kind; entries begin with "*" or a tab.
std::string NetworkExtensionEntries(const std::string& listing) {
    std::string kept;
    bool inNetworkSection = false;
    std::size_t from = 0;
    while (from <= listing.size()) {
        std::size_t end = listing.find('\n', from);
        if (end == std::string::npos) end = listing.size();
        std::string_view line(listing.data() + from, end - from);
        from = end + 1;
        if (line.starts_with("---")) {
            inNetworkSection = line.find("network_extension") != std::string_view::npos;
        } else if (inNetworkSection && (line.starts_with("*") || line.starts_with("\t"))) {
            if (!kept.empty()) kept += '\n';
            kept += Text::Trim(line);
        }
    }
    return kept;
}

}  // namespace

std::string DownloadDiagnostics::DescribeNetworkExtensions() { return DescribeNetworkExtensions(ExtensionListTimeout); }

std::string DownloadDiagnostics::DescribeNetworkExtensions(TimeSpan timeout) {
    ProcessStartInfo startInfo;
    startInfo.FileName = Installer::PlatformTools::Resolve("/usr/bin/systemextensionsctl");
    startInfo.Arguments = {"list"};
    startInfo.RedirectStandardOutput = true;
    // Released on every path, the pipes with it.
    std::unique_ptr<Process> process = Process::Start(startInfo);
    if (!process) return "did not start";

    auto clock = Stopwatch::StartNew();
    // Read while the tool runs, so that a full pipe cannot hold it up.
    auto output = process->ReadStandardOutputToEndAsync();
    if (!process->WaitForExit(timeout)) {
        process->Kill();
        return "timed out";
    }
    // A program the tool left behind may keep the output open: that wait has what is left of the
    // limit, and a moment for the last bytes of a tool that exited just in time.
    if (!output.Wait(std::max(timeout - clock.Elapsed(), kLastOutput))) return "timed out";
    std::string entries = NetworkExtensionEntries(output.Get());
    return entries.empty() ? "none" : Trim(entries);
}

}  // namespace Quillnote::Html::Mac
