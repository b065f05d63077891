#pragma once

#include "platform/runtime/Stopwatch.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace Quillnote::Html::Mac {

// A named table of numbered result lines of one probe run (NetworkProbe::Section). Lines are
// opened, finished and read from many threads at once.
class NetworkProbeSection {
public:
    explicit NetworkProbeSection(std::string name) : name_(std::move(name)) {}
    NetworkProbeSection(const NetworkProbeSection&) = delete;
    NetworkProbeSection& operator=(const NetworkProbeSection&) = delete;

    const std::string& Name() const { return name_; }

    // Opens the line: its label (may be absent) and a clock started now, no result; replaces
    // any line of that number.
    void Start(std::int32_t line, std::optional<std::string> label);
    // Sets the line's result, keeping its label and clock; a line never opened is added with
    // the text alone.
    void Finish(std::int32_t line, std::string text);
    // One text line per line in number order, "label: " (when labelled) and the result, or
    // "no result after " and the milliseconds since the line was opened; joined by "\n".
    std::string Describe() const;

private:
    struct Line {
        std::optional<std::string> Label;
        std::optional<Platform::Runtime::Stopwatch> Clock;
        std::optional<std::string> Result;
    };

    const std::string name_;
    mutable std::mutex mutex_;
    std::map<std::int32_t, Line> lines_;  // guarded by mutex_
};

}  // namespace Quillnote::Html::Mac
