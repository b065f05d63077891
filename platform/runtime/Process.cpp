#include "platform/runtime/Process.h"

#include "platform/runtime/Async.h"
#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Path.h"
#include "platform/runtime/TaskCompletionSource.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

extern char** environ;

namespace Platform::Runtime {

namespace {

std::string SystemMessage(int error) { return std::generic_category().message(error); }

void CloseDescriptor(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// A pidfd lets us wait for and signal a process that is not our child without ever hitting a
// process that reused its id. -1 where the kernel has none (before Linux 5.3).
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int MillisecondsOf(std::chrono::steady_clock::duration remaining) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    if (ms < 0) return 0;
    return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

// One end of a pipe to the child, as a stream.
class PipeStream final : public Stream {
public:
    PipeStream(int fd, bool writable) : fd_(fd), writable_(writable) {}
    ~PipeStream() override { PipeStream::Dispose(); }

    bool CanRead() const override { return !IsDisposed() && !writable_; }
    bool CanSeek() const override { return false; }
    bool CanWrite() const override { return !IsDisposed() && writable_; }

    int Read(uint8_t* buffer, int count) override {
        ThrowIfDisposed();
        ValidateBuffer(buffer, count);
        if (writable_) throw NotSupportedException("Stream does not support reading.");
        if (count == 0) return 0;
        for (;;) {
            ssize_t n = read(fd_, buffer, static_cast<size_t>(count));
            if (n >= 0) return static_cast<int>(n);
            if (errno != EINTR) throw IOException("Cannot read from the child's pipe: " + SystemMessage(errno));
        }
    }

    void Write(const uint8_t* buffer, int count) override {
        ThrowIfDisposed();
        ValidateBuffer(buffer, count);
        if (!writable_) throw NotSupportedException("Stream does not support writing.");
        // A child that closed its input would raise SIGPIPE, which ends the whole program by
        // default: block it on this thread and take the EPIPE error instead.
        sigset_t pipeSignal, previous, pendingBefore;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
        sigpending(&pendingBefore);
        bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;
        int error = 0;
        while (count > 0) {
            ssize_t n = write(fd_, buffer, static_cast<size_t>(count));
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            buffer += n;
            count -= static_cast<int>(n);
        }
        if (error == EPIPE && !wasPending) {
            timespec zero{};
            sigtimedwait(&pipeSignal, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (error != 0) throw IOException("Cannot write to the child's pipe: " + SystemMessage(error));
    }

    void Dispose() override {
        std::lock_guard lock(mutex_);
        CloseDescriptor(fd_);
        Stream::Dispose();
    }

protected:
    std::string ObjectName() const override { return "PipeStream"; }

private:
    std::mutex mutex_;
    int fd_;
    const bool writable_;
};

std::string ReadStreamToEnd(Stream& stream) {
    std::string text;
    uint8_t buffer[65536];
    for (;;) {
        int count = stream.Read(buffer, sizeof buffer);
        if (count <= 0) return text;
        text.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
    }
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> SplitPath(const std::string& value) {
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(':', start);
        if (end == std::string::npos) end = value.size();
        folders.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

std::string Resolve(const std::string& name, const std::vector<std::string>& pathPrepend, const std::string& path) {
    if (name.empty() || name.find('/') != std::string::npos) return name;
    std::vector<std::string> folders = pathPrepend;
    try {
        folders.push_back(Path::GetDirectoryName(Environment::ProcessPath()));
    } catch (const Exception&) {
        // Without /proc the own folder is unknown; PATH still serves.
    }
    for (auto& folder : SplitPath(path)) folders.push_back(std::move(folder));
    for (const auto& folder : folders) {
        // Relative entries (an empty one included) would search the current folder.
        if (folder.empty() || folder.front() != '/') continue;
        std::string candidate = Path::Combine(folder, name);
        if (IsExecutableFile(candidate)) return candidate;
    }
    return {};
}

std::string JoinPath(const std::vector<std::string>& folders) {
    std::string joined;
    for (const auto& folder : folders) {
        if (!joined.empty()) joined += ':';
        joined += folder;
    }
    return joined;
}

// Closes what it holds when leaving the scope, unless released.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    ~Pipe() {
        CloseDescriptor(readEnd);
        CloseDescriptor(writeEnd);
    }
    void Open(const std::string& program) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw ProcessStartException("Cannot start '" + program + "': cannot create a pipe: " + SystemMessage(errno));
        readEnd = fds[0];
        writeEnd = fds[1];
    }
    int TakeRead() { return std::exchange(readEnd, -1); }
    int TakeWrite() { return std::exchange(writeEnd, -1); }
};

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnActions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnActions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

// What is known about the process's end; shared with the waiter thread, which outlives the
// Process object when the child does.
class Process::ExitState {
public:
    ExitState(pid_t pid, bool isChild, int pidFd) : pid_(pid), isChild_(isChild), pidFd_(pidFd) {}
    ~ExitState() {
        if (pidFd_ >= 0) close(pidFd_);
    }

    pid_t Pid() const { return pid_; }
    bool IsChild() const { return isChild_; }

    // Runs on the waiter thread until the child has ended and is reaped.
    void WaitForChild() {
        siginfo_t info{};
        int result;
        // Wait without reaping: while the zombie stays, its pid cannot be reused, so Kill (under
        // the lock) may still signal it safely.
        do {
            result = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
        } while (result != 0 && errno == EINTR);
        std::lock_guard lock(mutex_);
        if (result == 0) {
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            if (WIFEXITED(status))
                exitCode_ = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                exitCode_ = 128 + WTERMSIG(status);
        }
        // ECHILD: someone else reaped it (SIGCHLD ignored): it has ended, its status is lost.
        exited_ = true;
        changed_.notify_all();
    }

    bool HasExited() {
        if (isChild_) {
            std::lock_guard lock(mutex_);
            return exited_;
        }
        return WaitForOther(std::chrono::steady_clock::now());
    }

    bool WaitUntil(std::chrono::steady_clock::time_point deadline, bool forever) {
        if (!isChild_) return WaitForOther(deadline, forever);
        std::unique_lock lock(mutex_);
        if (forever) {
            changed_.wait(lock, [&] { return exited_; });
            return true;
        }
        return changed_.wait_until(lock, deadline, [&] { return exited_; });
    }

    std::optional<int> ExitCode() {
        std::lock_guard lock(mutex_);
        if (!exited_) return std::nullopt;
        return exitCode_;
    }

    void Kill() {
        std::lock_guard lock(mutex_);
        if (exited_) return;
        int result;
#ifdef SYS_pidfd_send_signal
        if (pidFd_ >= 0)
            result = static_cast<int>(syscall(SYS_pidfd_send_signal, pidFd_, SIGKILL, nullptr, 0));
        else
#endif
            result = kill(pid_, SIGKILL);
        if (result != 0 && errno == EPERM)
            throw AccessDeniedException("Cannot end process " + std::to_string(pid_) + ": " + SystemMessage(errno));
        // ESRCH: it has just ended.
    }

private:
    // A process that is not our child: its pidfd turns readable when it ends; without a pidfd,
    // probe the id every 20 ms.
    bool WaitForOther(std::chrono::steady_clock::time_point deadline, bool forever = false) {
        {
            std::lock_guard lock(mutex_);
            if (exited_) return true;
        }
        for (;;) {
            bool gone;
            auto now = std::chrono::steady_clock::now();
            int slice = forever ? 60'000 : MillisecondsOf(deadline - now);
            if (pidFd_ >= 0) {
                pollfd entry{pidFd_, POLLIN, 0};
                int ready = poll(&entry, 1, slice);
                if (ready < 0 && errno != EINTR)
                    throw IOException("Cannot wait for process " + std::to_string(pid_) + ": " + SystemMessage(errno));
                gone = ready > 0;
            } else {
                gone = kill(pid_, 0) != 0 && errno == ESRCH;
                if (!gone && slice > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 20)));
            }
            if (gone) {
                std::lock_guard lock(mutex_);
                exited_ = true;
                return true;
            }
            if (!forever && std::chrono::steady_clock::now() >= deadline) return false;
        }
    }

    const pid_t pid_;
    const bool isChild_;
    const int pidFd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool exited_ = false;
    int exitCode_ = -1;
};

// A redirected output and the one reading of it to its end.
class Process::Output {
public:
    explicit Output(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {}

    Stream& GetStream() { return *stream_; }

    Task<std::string> ReadToEndAsync() {
        std::lock_guard lock(mutex_);
        if (!read_.IsValid()) {
            auto stream = stream_;
            read_ = Async::Run([stream] { return ReadStreamToEnd(*stream); });
        }
        return read_;
    }

    std::string ReadToEnd() {
        std::unique_lock lock(mutex_);
        if (read_.IsValid()) {
            lock.unlock();
            return read_.Get();
        }
        TaskCompletionSource<std::string> source;
        read_ = source.GetTask();
        lock.unlock();
        try {
            source.SetResult(ReadStreamToEnd(*stream_));
        } catch (...) {
            source.SetException(std::current_exception());
        }
        return read_.Get();
    }

private:
    std::shared_ptr<Stream> stream_;
    std::mutex mutex_;
    Task<std::string> read_;
};

Process::Process(std::shared_ptr<ExitState> exit, std::shared_ptr<Stream> input, std::shared_ptr<Output> output,
                 std::shared_ptr<Output> error)
    : exit_(std::move(exit)), input_(std::move(input)), output_(std::move(output)), error_(std::move(error)) {}

Process::~Process() { Dispose(); }

std::string Process::ResolveProgram(const std::string& name, const std::vector<std::string>& pathPrepend) {
    return Resolve(name, pathPrepend, Environment::GetVariable("PATH").value_or(""));
}

std::unique_ptr<Process> Process::Start(const ProcessStartInfo& startInfo) {
    const std::string& name = startInfo.FileName;
    if (name.empty()) throw ProcessStartException("Cannot start a process: no program was given.");
    auto fail = [&](const std::string& reason) -> ProcessStartException {
        return ProcessStartException("Cannot start '" + name + "': " + reason);
    };

    // The child's environment: ours, with the overrides replacing variables of the same name.
    std::map<std::string, std::string> overrides = startInfo.Environment;
    std::string inheritedPath;
    if (auto it = overrides.find("PATH"); it != overrides.end())
        inheritedPath = it->second;
    else
        inheritedPath = Environment::GetVariable("PATH").value_or("");
    if (!startInfo.PathPrepend.empty()) {
        std::string path = JoinPath(startInfo.PathPrepend);
        if (!inheritedPath.empty()) path += ":" + inheritedPath;
        overrides["PATH"] = path;
    }
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string text = *entry;
        if (overrides.count(text.substr(0, text.find('='))) == 0) environment.push_back(std::move(text));
    }
    for (const auto& [key, value] : overrides) {
        if (key.empty() || key.find('=') != std::string::npos)
            throw ArgumentException("Invalid environment variable name '" + key + "'.", "Environment");
        environment.push_back(key + "=" + value);
    }

    std::string program;
    if (name.find('/') != std::string::npos) {
        // Relative to our current folder, not to the child's working folder.
        program = Path::GetFullPath(name);
    } else {
        program = Resolve(name, startInfo.PathPrepend, inheritedPath);
        if (program.empty())
            throw fail("the program was not found beside this program's executable or on PATH");
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const auto& argument : startInfo.Arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    Pipe input, output, error;
    if (startInfo.RedirectStandardInput) input.Open(name);
    if (startInfo.RedirectStandardOutput) output.Open(name);
    if (startInfo.RedirectStandardError) error.Open(name);

    SpawnActions spawn;
    if (input.readEnd >= 0) posix_spawn_file_actions_adddup2(&spawn.actions, input.readEnd, STDIN_FILENO);
    if (output.writeEnd >= 0) posix_spawn_file_actions_adddup2(&spawn.actions, output.writeEnd, STDOUT_FILENO);
    if (error.writeEnd >= 0)
        posix_spawn_file_actions_adddup2(&spawn.actions, error.writeEnd, STDERR_FILENO);
    else if (startInfo.DiscardStandardError)
        posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (startInfo.WorkingDirectory)
        posix_spawn_file_actions_addchdir_np(&spawn.actions, startInfo.WorkingDirectory->c_str());
    // Nothing else of ours leaks into the child, whoever opened it without O_CLOEXEC.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1);

    // A clean signal state: nothing blocked, nothing ignored (an ignored SIGPIPE would survive exec).
    sigset_t none, all;
    sigemptyset(&none);
    sigemptyset(&all);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) sigaddset(&all, signal);
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (startInfo.CreateNewSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&spawn.attributes, flags);

    // glibc's posix_spawn reports a failed exec (and a failed file action) as its result.
    pid_t pid = -1;
    int result = posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attributes, argv.data(), envp.data());
    if (result != 0) {
        // The chdir of the child fails with the same errors as the exec: tell them apart.
        struct stat folder {};
        const auto& workingDirectory = startInfo.WorkingDirectory;
        if (workingDirectory && (stat(workingDirectory->c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)))
            throw fail("the working folder '" + *workingDirectory + "' is not a folder: " + SystemMessage(result));
        throw fail(program != name ? program + ": " + SystemMessage(result) : SystemMessage(result));
    }

    auto exit = std::make_shared<ExitState>(pid, true, -1);
    try {
        std::thread([exit] { exit->WaitForChild(); }).detach();
    } catch (const std::system_error& e) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw fail(std::string("cannot start a thread to wait for it: ") + e.what());
    }

    std::shared_ptr<Stream> inputStream;
    std::shared_ptr<Output> outputReader, errorReader;
    if (input.writeEnd >= 0) inputStream = std::make_shared<PipeStream>(input.TakeWrite(), true);
    if (output.readEnd >= 0) outputReader = std::make_shared<Output>(std::make_shared<PipeStream>(output.TakeRead(), false));
    if (error.readEnd >= 0) errorReader = std::make_shared<Output>(std::make_shared<PipeStream>(error.TakeRead(), false));
    return std::unique_ptr<Process>(new Process(exit, inputStream, outputReader, errorReader));
}

std::unique_ptr<Process> Process::GetProcessById(int pid) {
    auto notRunning = [pid] {
        return ArgumentException("Process with an Id of " + std::to_string(pid) + " is not running.", "processId");
    };
    // 0 and negative ids name process groups for kill(2); they are never a process.
    if (pid <= 0) throw notRunning();
    int pidFd = OpenPidFd(pid);
    if (pidFd < 0) {
        if (errno == ESRCH) throw notRunning();
        if (kill(pid, 0) != 0 && errno == ESRCH) throw notRunning();
    }
    return std::unique_ptr<Process>(new Process(std::make_shared<ExitState>(pid, false, pidFd), nullptr, nullptr, nullptr));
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
    return exit_->WaitUntil(SteadyDeadline(timeout), timeout == TimeSpan::Infinite);
}

void Process::WaitForExit() { WaitForExit(TimeSpan::Infinite); }

int Process::ExitCode() const {
    ThrowIfDisposed();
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

Process::Output& Process::RedirectedOutput(const std::shared_ptr<Output>& output, const char* name) {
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

Task<std::string> Process::ReadStandardErrorToEndAsync() {
    return RedirectedOutput(error_, "StandardError").ReadToEndAsync();
}

void Process::Dispose() {
    if (disposed_) return;
    disposed_ = true;
    // A read still running keeps its pipe open until it ends; closing the descriptor under it
    // could let it read from whatever file reuses the number.
    if (input_) input_->Dispose();
    input_.reset();
    output_.reset();
    error_.reset();
}

}  // namespace Platform::Runtime
