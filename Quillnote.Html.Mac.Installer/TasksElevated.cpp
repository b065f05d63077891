/*
 * Runs the apply step as administrator: it builds an AppleScript statement that asks for the
 * administrator's password and runs this same executable in apply mode, passing the target,
 * package and user in environment variables, then starts that statement through osascript. While
 * the privileged child runs, progress is judged by growth of the target's ".new" sibling. A child
 * that writes nothing for the inactivity limit is killed and reported as stalled, and a nonzero
 * exit status becomes an exception. Quoting happens in two layers: shell single quotes first, then
 * AppleScript string escapes.
 */
#include "Quillnote.Html.Mac.Installer/Tasks.h"

#include "platform/tools/PlatformTools.h"
#include "Quillnote.Html.Mac.Installer/UpdatePackage.h"
#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Process.h"

#include <memory>

namespace Quillnote::Html::Mac::Installer {

using Platform::Runtime::Environment;
using Platform::Runtime::Exception;
using Platform::Runtime::Process;
using Platform::Runtime::ProcessStartInfo;
using Platform::Tools::PlatformTools;

namespace {

const char* const Prompt = "Quillnote Installer needs your permission to update the application.";

// Wraps the escaped text in single quotes, so a missing value becomes the empty word ''.
std::string Quoted(const std::optional<std::string>& value) { return "'" + Tasks::EscapeSingle(value) + "'"; }

}  // namespace

std::string Tasks::EscapeSingle(const std::optional<std::string>& text) {
    std::string escaped;
    if (!text) return escaped;
    for (char c : *text) {
        // A quote cannot appear inside single quotes, so it closes the quoted run, adds an escaped
        // quote and reopens: it's becomes it'\''s, which the shell reads back as it's.
        if (c == '\'')
            escaped += "'\\''";
        else
            escaped += c;
    }
    return escaped;
}

std::string Tasks::EscapeForAppleScript(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        // Only backslash and double quote are special inside an AppleScript string. Escaping the
        // backslash too keeps the shell layer's '\'' intact.
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string Tasks::ElevatedApplyStatement(const std::string& target, const std::string& package,
                                          const std::string& currentAdminUser, const std::string& executable) {
    // Every value is one single-quoted shell word; the shell adds the four variables to the
    // environment of the executable that it starts.
    std::string command = "INSTALLER_MODE=" + Quoted("apply") + " TARGET_APP_PATH=" + Quoted(target) +
                          " PACKAGE_PATH=" + Quoted(package) + " CURRENT_ADMIN_USER=" + Quoted(currentAdminUser) +
                          " " + Quoted(executable);
    return "tell current application to do shell script \"" + EscapeForAppleScript(command) + "\" with prompt \"" +
           Prompt + "\" with administrator privileges";
}

void Tasks::ApplyElevated(const std::string& target, const std::string& package,
                          const std::string& currentAdminUser) {
    ApplyElevated(target, package, currentAdminUser, Limits{});
}

void Tasks::ApplyElevated(const std::string& target, const std::string& package,
                          const std::string& currentAdminUser, const Limits& limits) {
    ProcessStartInfo startInfo;
    startInfo.FileName = PlatformTools::Resolve("/usr/bin/osascript");
    startInfo.Arguments = {"-e",
                           ElevatedApplyStatement(target, package, currentAdminUser, Environment::ProcessPath())};
    startInfo.DiscardStandardError = true;

    std::unique_ptr<Process> process = Process::Start(startInfo);
    if (!process) throw Exception("Elevated apply process failed to start");

    // The privileged instance writes the ".new" sibling; while the prompt is open nothing changes.
    const Platform::Runtime::TimeSpan limit = limits.ElevatedApplyInactivity;
    if (!UpdatePackage::WaitWhileWriting(*process, target + ".new", limit)) {
        process->Kill();
        throw Exception("Elevated apply process made no progress for " + Platform::Runtime::FormatWholeMinutes(limit) +
                        " minutes: the administrator prompt went unanswered, or the apply stalled");
    }
    // Reached only once the process has exited.
    int status = process->ExitCode();
    if (status != 0) throw Exception("Elevated apply process failed with status code " + std::to_string(status));
}

}  // namespace Quillnote::Html::Mac::Installer
