/*
 * Implements NetworkProbeSection's line table. Each operation takes the one mutex, so probes
 * running at once can open, finish and read lines.
 */
#include "Quillnote.Html.Mac.Installer/diagnostics/NetworkProbeSection.h"

#include "platform/runtime/TimeSpan.h"

namespace Quillnote::Html::Mac {

using namespace Platform::Runtime;

void NetworkProbeSection::Start(std::int32_t line, std::optional<std::string> label) {
    std::lock_guard lock(mutex_);
    // Reopening a line number drops its earlier result and restarts its clock.
    lines_[line] = Line{std::move(label), Stopwatch::StartNew(), std::nullopt};
}

void NetworkProbeSection::Finish(std::int32_t line, std::string text) {
    std::lock_guard lock(mutex_);
    // Through operator[], a line that was never opened is created here with no label and no clock.
    lines_[line].Result = std::move(text);
}

std::string NetworkProbeSection::Describe() const {
    std::lock_guard lock(mutex_);
    std::string text;
    bool first = true;
    // The map yields lines in number order; first keeps a newline from leading the text.
    for (const auto& [number, line] : lines_) {
        if (!first) text += '\n';
        first = false;
        if (line.Label) text += *line.Label + ": ";
        // A line without a result was opened, so it has a clock.
        text += line.Result ? *line.Result : "no result after " + FormatMilliseconds(line.Clock->Elapsed());
    }
    return text;
}

}  // namespace Quillnote::Html::Mac
