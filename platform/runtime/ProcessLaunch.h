#pragma once

#include "platform/runtime/Exception.h"
#include "platform/runtime/ProcessStartInfo.h"

#include <string>
#include <vector>

namespace Platform::Runtime {

// One start of a program: the program found, its command line and environment made, then the
// child spawned with a clean signal state and only the descriptors it is given.
class ProcessLaunch {
public:
    // ArgumentException for a bad environment variable name; ProcessStartException when there
    // is no program or it is not found. startInfo must outlive this object.
    explicit ProcessLaunch(const ProcessStartInfo& startInfo);

    // Starts the child with these descriptors as its standard input, output and error (-1:
    // inherited; a discarded error goes to /dev/null). ProcessStartException when it fails.
    int Spawn(int input, int output, int error) const;

    // The error for a start that failed for this reason.
    ProcessStartException Failure(const std::string& reason) const;

private:
    const ProcessStartInfo& startInfo_;
    std::string program_;
    std::vector<std::string> environment_;
};

}  // namespace Platform::Runtime
