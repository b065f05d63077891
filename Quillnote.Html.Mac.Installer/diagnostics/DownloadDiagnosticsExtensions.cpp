#include "Quillnote.Html.Mac.Installer/diagnostics/DownloadDiagnostics.h"

#include "platform/tools/PlatformTools.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/Text.h"

namespace Quillnote::Html::Mac {

using Platform::Runtime::Process;
using Platform::Runtime::ProcessStartInfo;
using Platform::Runtime::Text;
using Platform::Runtime::TimeSpan;

namespace {

// How long the reading of the output may take to end once the tool has exited.
constexpr TimeSpan kReadingEnd = TimeSpan::FromMilliseconds(500);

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
    startInfo.FileName = Platform::Tools::PlatformTools::Resolve("/usr/bin/systemextensionsctl");
    startInfo.Arguments = {"list"};
    startInfo.RedirectStandardOutput = true;
    // Released on every path, the pipes with it.
    std::unique_ptr<Process> process = Process::Start(startInfo);
    if (!process) return "did not start";

    // Read while the tool runs, so that a full pipe cannot hold it up.
    process->ReadStandardOutputToEndAsync();
    if (!process->WaitForExit(timeout)) {
        process->Kill();
        // Its output is dropped. A process it started may hold the pipe open: the reading ends too.
        process->ReadStandardOutputSoFar(TimeSpan::Zero);
        return "timed out";
    }
    // All the tool wrote is in the pipe by its exit; a process it left behind may keep the output
    // open, so nothing waits for the output's end.
    std::string entries = NetworkExtensionEntries(process->ReadStandardOutputSoFar(kReadingEnd));
    return entries.empty() ? "none" : Trim(entries);
}

}  // namespace Quillnote::Html::Mac
