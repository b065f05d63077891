/*
 * Runs a shell command through popen with standard error merged in, collects its output, and
 * reports success only for a normal exit with status 0.
 */
#include "tests/support/ProgramRun.h"

#include <sys/wait.h>

#include <cstdio>

namespace Quillnote::Testing {

ProgramRun RunProgram(const std::string& command) {
    ProgramRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.Output.append(buffer, n);
    int status = pclose(pipe);
    run.Succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace Quillnote::Testing
