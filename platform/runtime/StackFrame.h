#pragma once

#include <boost/stacktrace/stacktrace_fwd.hpp>

#include <string>
#include <vector>

namespace Platform::Runtime {

// One frame of a captured stack trace with the function, file and line that the debug
// information of its binary gives. Named in process (libbacktrace through Boost.Stacktrace):
// no child process and no time limit, so the same address reads the same on every call.
struct StackFrame {
    const void* Address = nullptr;  // the return address, as captured
    std::string Function;           // empty when unknown
    std::string File;               // empty when unknown
    unsigned Line = 0;              // 0 when unknown

    static StackFrame Named(const void* returnAddress);
    // Every frame of the trace, the most recent first.
    static std::vector<StackFrame> Of(const boost::stacktrace::stacktrace& trace);
};

}  // namespace Platform::Runtime
