#pragma once

#include <string>

namespace Quillnote::Testing {

// What a command run through the shell printed (standard output and error together) and whether
// it exited with status 0.
struct ProgramRun {
    bool Succeeded = false;
    std::string Output;
};

ProgramRun RunProgram(const std::string& command);

}  // namespace Quillnote::Testing
