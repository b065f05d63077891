/*
 * Starts a virtual X server for tests that need a display, and returns the display name it chose,
 * or null with the reason in whyNot. The server is asked to write its display number to standard
 * output once it accepts clients. A background reader collects that first line while Start waits
 * up to the limit. The returned object holds the server process and kills it when destroyed.
 */
#include "XvfbDisplay.h"

#include "platform/runtime/Async.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Task.h"

namespace Quillnote::Html::Mac::Installer::Testing {

using Platform::Runtime::Process;
using Platform::Runtime::ProcessStartInfo;
using Platform::Runtime::TimeSpan;

std::unique_ptr<XvfbDisplay> XvfbDisplay::Start(TimeSpan limit, std::string& whyNot) {
    const std::string program = Process::ResolveProgram("Xvfb");
    if (program.empty()) {
        whyNot = "Xvfb is not installed";
        return nullptr;
    }
    ProcessStartInfo startInfo;
    startInfo.FileName = program;
    // The server writes the display number it chose to standard output once it accepts clients.
    startInfo.Arguments = {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"};
    startInfo.RedirectStandardOutput = true;
    startInfo.DiscardStandardError = true;
    std::shared_ptr<Process> server;
    try {
        server = Process::Start(startInfo);
    } catch (const Platform::Runtime::ProcessStartException& error) {
        whyNot = error.Message();
        return nullptr;
    }

    auto line = Platform::Runtime::Async::Run([server] {
        std::string text;
        uint8_t byte = 0;
        while (server->StandardOutput().Read(&byte, 1) == 1 && byte != '\n') text += static_cast<char>(byte);
        return text;
    });
    bool answered = false;
    try {
        answered = line.Wait(limit);
    } catch (const std::exception& error) {
        whyNot = std::string("cannot read from Xvfb: ") + error.what();
    }
    // An empty line means the output ended before any number came, as when the server exits early.
    if (!answered || line.Get().empty()) {
        if (whyNot.empty()) whyNot = "Xvfb did not come up within " + Platform::Runtime::FormatWholeSeconds(limit) + " s";
        // A failed start kills and waits for the server, so no server process stays behind.
        server->Kill();
        server->WaitForExit(TimeSpan::FromSeconds(5));
        // The reader ends with the server's output.
        line.Wait(TimeSpan::FromSeconds(5));
        return nullptr;
    }
    // The display name is ':' followed by the number, such as ":99".
    return std::make_unique<XvfbDisplay>(server, ":" + line.Get());
}

XvfbDisplay::~XvfbDisplay() {
    server_->Kill();
    // The wait is limited to 5 s, so a server that does not exit cannot hang teardown.
    server_->WaitForExit(TimeSpan::FromSeconds(5));
}

}  // namespace Quillnote::Html::Mac::Installer::Testing
