#include "Quillnote.Html.Mac.Installer/UpdatePackage.h"

#include "platform/tools/PlatformTools.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Path.h"
#include "platform/runtime/Stopwatch.h"
#include "platform/runtime/Text.h"

#include <filesystem>
#include <system_error>

namespace Quillnote::Html::Mac::Installer {

using namespace Platform::Runtime;
using Platform::Tools::PlatformTools;

const TimeSpan UpdatePackage::UnpackInactivityTimeout = TimeSpan::FromSeconds(60);

namespace {

std::string CouldNotUnpack(const std::string& packagePath) {
    return Path::GetFileName(packagePath) + " could not be unpacked: ";
}

// The modes in the archive are the packer's choice, and the unpacked tree may end up in
// /Applications: it gets the standard ones, whoever packed it.
void GiveStandardModes(const std::string& packagePath, const std::string& destination) {
    // An archiver that removed its destination left nothing to give modes to; the caller finds no bundle.
    if (!Files::DirectoryExists(destination)) return;
    try {
        Files::NormalizeModes(destination);
    } catch (const Exception& error) {
        throw InvalidDataException(CouldNotUnpack(packagePath) + error.Message(), std::current_exception());
    }
}

}  // namespace

void UpdatePackage::Unpack(const std::string& packagePath, const std::string& destination) {
    Unpack(packagePath, destination, PlatformTools::Resolve("/usr/bin/ditto"), UnpackInactivityTimeout);
}

void UpdatePackage::Unpack(const std::string& packagePath, const std::string& destination, const std::string& tool,
                           TimeSpan inactivityLimit) {
    Files::CreateDirectory(destination);

    ProcessStartInfo startInfo;
    startInfo.FileName = tool;
    startInfo.Arguments = {"-x", "-k", "--norsrc", "--noqtn", packagePath, destination};
    startInfo.RedirectStandardError = true;

    std::unique_ptr<Process> process = Start(startInfo, packagePath);
    Task<std::string> standardError = process->ReadStandardErrorToEndAsync();

    if (WaitWhileWriting(*process, destination, inactivityLimit)) {
        int status = process->ExitCode();
        if (status == 0) {
            GiveStandardModes(packagePath, destination);
            return;
        }
        // The child has exited; only a grandchild that inherited the pipe could keep it open.
        std::string text = standardError.Wait(inactivityLimit) ? standardError.Get() : std::string();
        throw InvalidDataException(CouldNotUnpack(packagePath) + std::string(Text::Trim(text)));
    }

    // A closed standard error means the child is gone, or about to be, though no exit was seen.
    bool standardErrorClosed = standardError.IsCompleted();
    process->Kill();
    if (standardErrorClosed)
        throw InvalidDataException(CouldNotUnpack(packagePath) + "ditto exited, but its exit was never seen.");
    throw InvalidDataException(CouldNotUnpack(packagePath) + "nothing was written for " +
                               FormatWholeSeconds(inactivityLimit) + " seconds.");
}

bool UpdatePackage::WaitWhileWriting(Process& process, const std::string& folder, TimeSpan inactivityLimit) {
    TimeSpan slice = inactivityLimit / 12;
    // The wait takes whole milliseconds.
    TimeSpan wait = TimeSpan::FromTicks(slice.Ticks() / TimeSpan::TicksPerMillisecond * TimeSpan::TicksPerMillisecond);

    Measure last = Written(folder);
    Stopwatch idle = Stopwatch::StartNew();
    for (;;) {
        if (process.WaitForExit(wait)) return true;
        Measure now = Written(folder);
        if (now != last) {
            last = now;
            idle.Restart();
        } else if (idle.Elapsed() >= inactivityLimit) {
            return false;
        }
    }
}

UpdatePackage::Measure UpdatePackage::Written(const std::string& folder) {
    namespace fs = std::filesystem;
    Measure measure;
    if (!Files::DirectoryExists(folder)) return measure;

    // A read error only ends the count: a partial measure still tells whether anything changed.
    std::error_code error;
    fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        fs::file_status status = entry->symlink_status(error);
        if (error) break;
        ++measure.Entries;
        if (fs::is_regular_file(status)) {
            uintmax_t size = entry->file_size(error);
            if (error) break;
            measure.TotalBytes += static_cast<int64_t>(size);
        }
    }
    return measure;
}

std::unique_ptr<Process> UpdatePackage::Start(const ProcessStartInfo& startInfo, const std::string& packagePath) {
    try {
        return Process::Start(startInfo);
    } catch (const ProcessStartException& error) {
        throw InvalidDataException(CouldNotUnpack(packagePath) + error.Message(), std::current_exception());
    }
}

}  // namespace Quillnote::Html::Mac::Installer
