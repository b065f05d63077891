/*
 * Starts a child through ProcessLaunch, with a Pipe for each redirected stream, or attaches to an
 * existing process by its id. The exit state is shared with the waiter thread of a child. The
 * parent ends of the pipes become PipeStreams, and the output ones are wrapped in ProcessOutput
 * readers. Every public member checks disposal first, and the output accessors go through
 * RedirectedOutput, which throws when that stream was not redirected.
 */
#include "platform/runtime/Process.h"

#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Pipe.h"
#include "platform/runtime/PipeStream.h"
#include "platform/runtime/ProcessExitState.h"
#include "platform/runtime/ProcessLaunch.h"
#include "platform/runtime/ProcessOutput.h"
#include "platform/runtime/ProgramLookup.h"

#include <system_error>

namespace Platform::Runtime {

Process::Process(std::shared_ptr<ProcessExitState> exit, std::shared_ptr<Stream> input,
                 std::shared_ptr<ProcessOutput> output, std::shared_ptr<ProcessOutput> error)
    : exit_(std::move(exit)), input_(std::move(input)), output_(std::move(output)), error_(std::move(error)) {}

Process::~Process() { Dispose(); }

std::string Process::ResolveProgram(const std::string& name, const std::vector<std::string>& pathPrepend) {
    return ProgramLookup::Find(name, pathPrepend, Environment::GetVariable("PATH").value_or(""));
}

std::unique_ptr<Process> Process::Start(const ProcessStartInfo& startInfo) {
    // The launch checks the name, builds the environment and resolves the program before any pipe
    // is opened, so those failures leave no descriptors behind.
    ProcessLaunch launch(startInfo);
    const std::string& name = startInfo.FileName;
    Pipe input, output, error;
    if (startInfo.RedirectStandardInput) input.Open(name);
    if (startInfo.RedirectStandardOutput) output.Open(name);
    if (startInfo.RedirectStandardError) error.Open(name);

    // An end that was not opened is -1, so the child inherits that stream. The child's ends stay
    // in the Pipe objects and are closed when Start returns; otherwise our copy of an output's
    // write end would keep its reader from ever seeing the end.
    int pid = launch.Spawn(input.ReadEnd(), output.WriteEnd(), error.WriteEnd());
    std::shared_ptr<ProcessExitState> exit;
    try {
        exit = ProcessExitState::ForChild(pid);
    } catch (const std::system_error& e) {
        // ForChild has already killed and reaped the child, so this turns the thread error into a
        // start failure that names the program.
        throw launch.Failure(std::string("cannot start a thread to wait for it: ") + e.what());
    }

    std::shared_ptr<Stream> inputStream;
    std::shared_ptr<ProcessOutput> outputReader, errorReader;
    // Our end is the write end for input and the read end for the outputs; taking each one keeps
    // the Pipe destructors from closing it.
    if (input.IsOpen()) inputStream = std::make_shared<PipeStream>(input.TakeWriteEnd(), true);
    if (output.IsOpen())
        outputReader = std::make_shared<ProcessOutput>(std::make_shared<PipeStream>(output.TakeReadEnd(), false));
    if (error.IsOpen())
        errorReader = std::make_shared<ProcessOutput>(std::make_shared<PipeStream>(error.TakeReadEnd(), false));
    return std::unique_ptr<Process>(new Process(exit, inputStream, outputReader, errorReader));
}

std::unique_ptr<Process> Process::GetProcessById(int pid) {
    auto exit = ProcessExitState::ForOther(pid);
    if (!exit)
        throw ArgumentException("Process with an Id of " + std::to_string(pid) + " is not running.", "processId");
    return std::unique_ptr<Process>(new Process(std::move(exit), nullptr, nullptr, nullptr));
}

void Process::ThrowIfDisposed() const {
    if (disposed_) throw ObjectDisposedException("Process");
}

int Process::Id() const {
    ThrowIfDisposed();
    return exit_->Pid();
}

bool Process::HasExited() const {
    ThrowIfDisposed();
    return exit_->HasExited();
}

bool Process::WaitForExit(TimeSpan timeout) {
    ThrowIfDisposed();
    if (timeout < TimeSpan::Zero && timeout != TimeSpan::Infinite)
        throw ArgumentOutOfRangeException("The timeout must be Infinite or not negative.", "timeout");
    // With Infinite the forever flag makes WaitUntil ignore the deadline.
    return exit_->WaitUntil(SteadyDeadline(timeout), timeout == TimeSpan::Infinite);
}

void Process::WaitForExit() { WaitForExit(TimeSpan::Infinite); }

int Process::ExitCode() const {
    ThrowIfDisposed();
    // A process found by id is not ours to reap, so its status is never known.
    if (!exit_->IsChild())
        throw InvalidOperationException("The exit code of process " + std::to_string(exit_->Pid()) +
                                        " is unknown: it was not started by this program.");
    auto code = exit_->ExitCode();
    if (!code) throw InvalidOperationException("Process must exit before requested information can be determined.");
    return *code;
}

void Process::Kill() {
    ThrowIfDisposed();
    exit_->Kill();
}

Stream& Process::StandardInput() {
    ThrowIfDisposed();
    if (!input_) throw InvalidOperationException("StandardInput has not been redirected.");
    return *input_;
}

ProcessOutput& Process::RedirectedOutput(const std::shared_ptr<ProcessOutput>& output, const char* name) {
    ThrowIfDisposed();
    if (!output) throw InvalidOperationException(std::string(name) + " has not been redirected.");
    return *output;
}

Stream& Process::StandardOutput() { return RedirectedOutput(output_, "StandardOutput").GetStream(); }
Stream& Process::StandardError() { return RedirectedOutput(error_, "StandardError").GetStream(); }
std::string Process::ReadStandardOutputToEnd() { return RedirectedOutput(output_, "StandardOutput").ReadToEnd(); }
std::string Process::ReadStandardErrorToEnd() { return RedirectedOutput(error_, "StandardError").ReadToEnd(); }

Task<std::string> Process::ReadStandardOutputToEndAsync() {
    return RedirectedOutput(output_, "StandardOutput").ReadToEndAsync();
}

std::string Process::ReadStandardOutputSoFar(TimeSpan limit) {
    return RedirectedOutput(output_, "StandardOutput").ReadSoFar(limit);
}

Task<std::string> Process::ReadStandardErrorToEndAsync() {
    return RedirectedOutput(error_, "StandardError").ReadToEndAsync();
}

void Process::Dispose() {
    if (disposed_) return;
    disposed_ = true;
    // A read still running keeps its pipe open until it ends; closing the descriptor under it
    // could let it read from whatever file reuses the number.
    if (input_) input_->Dispose();
    // A reading started asynchronously holds its ProcessOutput through shared_from_this, so
    // dropping these pointers leaves it running; the PipeStream closes when its last owner goes.
    input_.reset();
    output_.reset();
    error_.reset();
}

}  // namespace Platform::Runtime
