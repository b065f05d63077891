#pragma once

#include "platform/runtime/Process.h"
#include "platform/runtime/TimeSpan.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Quillnote::Html::Mac::Installer {

// Unpacks an update package (a ZIP archive, ".qnpkg") with the system archiver, and watches a
// folder that a child process writes to, to tell when the child has stopped making progress.
class UpdatePackage {
public:
    UpdatePackage() = delete;

    // What a folder holds: total bytes of its files and number of entries below it.
    struct Measure {
        int64_t TotalBytes = 0;
        int32_t Entries = 0;
        bool operator==(const Measure&) const = default;
    };

    // The archiver's inactivity limit: 60 seconds.
    static const Platform::Runtime::TimeSpan UnpackInactivityTimeout;

    // Unpacks with "/usr/bin/ditto" and UnpackInactivityTimeout.
    static void Unpack(const std::string& packagePath, const std::string& destination);
    // Unpacks the package into destination (created first) with the given archiver, then gives
    // what it unpacked the standard modes (Files::NormalizeModes): folders 0755, files 0755 or
    // 0644 by their owner's execute bit. Every failure of the archiver or of the modes is an
    // InvalidDataException; a failure to create the folder passes unchanged.
    static void Unpack(const std::string& packagePath, const std::string& destination, const std::string& tool,
                       Platform::Runtime::TimeSpan inactivityLimit);

    // Waits for the process to exit, measuring the folder after every twelfth of the limit.
    // True when the process exited; false once the folder stayed unchanged for the whole limit.
    // Neither kills nor releases the process.
    static bool WaitWhileWriting(Platform::Runtime::Process& process, const std::string& folder,
                                 Platform::Runtime::TimeSpan inactivityLimit);

    // Everything below the folder, recursively; (0, 0) when it does not exist. Links are not
    // followed: a link is one entry and adds no bytes. A read error ends the count with the sums
    // reached so far.
    static Measure Written(const std::string& folder);

    // Starts the archiver; a start failure becomes an InvalidDataException naming the package.
    static std::unique_ptr<Platform::Runtime::Process> Start(const Platform::Runtime::ProcessStartInfo& startInfo,
                                                             const std::string& packagePath);
};

}  // namespace Quillnote::Html::Mac::Installer
