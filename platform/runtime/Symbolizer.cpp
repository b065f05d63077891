/*
 * Resolves code addresses into chains of function, file and line. Each address is first placed in
 * its loaded module with dl_iterate_phdr, and dladdr gives its exported symbol name. The
 * module-relative offsets of each module then go to one addr2line run, and its answers are matched
 * back to the addresses in the order they were passed. One deadline and the stop callback bound
 * every run. Addresses that get no answer fall back to their exported name.
 */
#include "platform/runtime/Symbolizer.h"

#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"

#include <boost/core/demangle.hpp>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>

extern char** environ;

namespace Platform::Runtime {

namespace {
using Clock = std::chrono::steady_clock;

struct Module {
    std::string path;
    uintptr_t bias = 0;
};

// Carries the address into the dl_iterate_phdr callback and the matching module out of it; found
// stays false when no PT_LOAD segment holds the address.
struct Lookup {
    uintptr_t address;
    Module module;
    bool found = false;
};

// Finds the loaded object whose segments hold the address, and its load bias (the
// amount added to its file addresses; 0 for a fixed-address executable).
int FindModule(dl_phdr_info* info, size_t, void* context) {
    auto* lookup = static_cast<Lookup*>(context);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        uintptr_t start = info->dlpi_addr + header.p_vaddr;
        // The ranges are half-open and cover p_memsz. For example, bias 0x7f0000000000 with
        // p_vaddr 0x1000 and memsz 0x2000 holds 0x7f0000001000 up to, but not including,
        // 0x7f0000003000. Returning 1 ends the iteration at the first match.
        if (lookup->address >= start && lookup->address < start + header.p_memsz) {
            lookup->module.bias = info->dlpi_addr;
            lookup->module.path = info->dlpi_name ? info->dlpi_name : "";
            lookup->found = true;
            return 1;
        }
    }
    return 0;
}

// addr2line's output lines; empty when it could not run.
std::vector<std::string> RunAddr2Line(const std::string& module, const std::vector<uintptr_t>& offsets,
                                      const std::function<bool()>& stop, Clock::time_point deadline) {
    // -a starts each address's answer with the address; -i adds the callers of inlined code.
    std::vector<std::string> arguments{"addr2line", "-a", "-f", "-i", "-C", "-e", module};
    for (uintptr_t offset : offsets) {
        char text[32];
        // Each offset is passed in hex with a 0x prefix.
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(offset));
        arguments.emplace_back(text);
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 action gives the child the write
    // end as its stdout without that flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp looks addr2line up on this process's PATH. The child's stdin and stderr go to
    // /dev/null, so only its answers reach the pipe.
    int spawned = posix_spawnp(&pid, "addr2line", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end is closed at once; while it stayed open, read would never see
    // end-of-file after the child exits.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return {};
    }

    std::string output;
    bool complete = false;
    while (true) {
        // Checked before each poll, and poll wakes at least every 50 ms, so a stop request or a
        // passed deadline ends the wait within about that time.
        if ((stop && stop()) || Clock::now() >= deadline) break;
        pollfd descriptor{pipeFds[0], POLLIN, 0};
        int ready = poll(&descriptor, 1, 50);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buffer[4096];
        ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        // A read of 0 is end-of-file, meaning the answer is complete; a read error leaves complete
        // false.
        if (count <= 0) {
            complete = count == 0;
            break;
        }
        output.append(buffer, static_cast<size_t>(count));
    }
    close(pipeFds[0]);
    // An unfinished child is killed first, so the waitpid below does not block on it; the wait is
    // retried when interrupted.
    if (!complete) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Partial output is dropped whole, so a stopped or timed-out run gives none of its module's
    // addresses an answer from addr2line.
    if (!complete) return {};

    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

void ParseLocation(const std::string& text, Symbolizer::Symbol& symbol) {
    // "file:line", "file:line (discriminator n)", "??:0" or "??:?"
    auto colon = text.rfind(':');
    if (colon == std::string::npos) return;
    std::string file = text.substr(0, colon);
    if (file.empty() || file == "??") return;
    symbol.File = file;
    unsigned line = 0;
    for (size_t i = colon + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        line = line * 10 + static_cast<unsigned>(text[i] - '0');
    symbol.Line = line;
}

// Recognises the address lines that -a puts before each answer: "0x" followed only by lowercase
// hex digits.
bool IsAddressLine(const std::string& line) {
    return line.size() > 2 && line[0] == '0' && line[1] == 'x' &&
           line.find_first_not_of("0123456789abcdef", 2) == std::string::npos;
}
}  // namespace

std::vector<std::vector<Symbolizer::Symbol>> Symbolizer::Resolve(const std::vector<const void*>& addresses,
                                                                 const std::function<bool()>& stop,
                                                                 std::chrono::milliseconds limit) {
    std::vector<std::vector<Symbol>> symbols(addresses.size());
    std::vector<std::string> exported(addresses.size());
    // One deadline is shared by all the addr2line runs, so the limit bounds the whole call rather
    // than each module.
    auto deadline = Clock::now() + limit;
    // The main program appears without a name; addr2line needs its real path.
    std::string executable;
    try {
        executable = Environment::ProcessPath();
    } catch (const Exception&) {
        // Without /proc the program's own frames are not looked up in its debug information.
    }
    // module path -> (index, offset) of each address in it
    std::map<std::string, std::vector<std::pair<size_t, uintptr_t>>> byModule;
    for (size_t i = 0; i < addresses.size(); ++i) {
        // A return address points after the call; the call itself is one byte earlier.
        uintptr_t address = reinterpret_cast<uintptr_t>(addresses[i]);
        if (address == 0) continue;
        // Address 0 is skipped. Every other address moves back one byte so that it falls inside
        // the call instruction rather than on whatever follows it.
        --address;
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(address), &info) && info.dli_sname)
            exported[i] = boost::core::demangle(info.dli_sname);
        Lookup lookup{address, {}, false};
        dl_iterate_phdr(FindModule, &lookup);
        // The main program's entry has an empty name, so its path comes from ProcessPath. If that
        // failed as well, the path stays empty and the access check below leaves the address out.
        if (lookup.module.path.empty()) lookup.module.path = executable;
        if (lookup.found && access(lookup.module.path.c_str(), R_OK) == 0)
            byModule[lookup.module.path].emplace_back(i, address - lookup.module.bias);
    }

    for (const auto& [module, entries] : byModule) {
        if (stop && stop()) break;
        std::vector<uintptr_t> offsets;
        for (const auto& entry : entries) offsets.push_back(entry.second);
        std::vector<std::string> lines = RunAddr2Line(module, offsets, stop, deadline);
        // Each answer: the address line, then (function, location) pairs.
        size_t entry = 0;
        std::vector<Symbol>* chain = nullptr;
        for (size_t j = 0; j < lines.size(); ++j) {
            if (IsAddressLine(lines[j])) {
                // Each address line opens the chain of the next entry, in the order the offsets
                // were passed. Address lines beyond the entries open no chain, so the pairs that
                // follow them are skipped.
                chain = entry < entries.size() ? &symbols[entries[entry++].first] : nullptr;
                continue;
            }
            // After an address line the lines come in (function, location) pairs; a last line
            // without its location line is dropped.
            if (!chain || j + 1 >= lines.size()) continue;
            Symbol symbol;
            if (lines[j] != "??") symbol.Function = lines[j];
            // The location line is taken here, so the loop's ++j moves on to the next function
            // line or address line.
            ParseLocation(lines[++j], symbol);
            if (!symbol.Function.empty() || !symbol.File.empty()) chain->push_back(std::move(symbol));
        }
    }
    // Without debug information the dynamic symbol table may still name the function.
    for (size_t i = 0; i < addresses.size(); ++i)
        if (symbols[i].empty() && !exported[i].empty()) symbols[i].push_back(Symbol{exported[i], {}, 0});
    return symbols;
}

}  // namespace Platform::Runtime
