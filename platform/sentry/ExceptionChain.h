#pragma once

#include <boost/stacktrace/stacktrace_fwd.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>

namespace Platform::Runtime {
struct StackFrame;
}

namespace Platform::Sentry {

// Turns an error and everything it wraps into the service's exception values.
class ExceptionChain {
public:
    // Errors of one report beyond this are left out (the outermost are kept).
    static constexpr std::size_t MaxExceptions = 32;
    // Frames of one stack trace beyond this are left out (the most recent are kept).
    static constexpr std::size_t MaxFrames = 64;

    // The "values" array: innermost error first, the given error last. Inner errors
    // are followed through Exception::InnerException, every error of an
    // AggregateException and std::nested_exception. Without names, frames keep their addresses
    // alone (the service names them from the debug images listed with them).
    static nlohmann::ordered_json Values(const std::exception_ptr& error, bool nameFrames = true);

    // Frames oldest first, as the service expects. The most recent frames that only captured
    // the trace (an error's constructors, the capture itself) are left out, as a native SDK
    // leaves out its own: the frame that made the error comes last.
    static nlohmann::ordered_json Frames(const boost::stacktrace::stacktrace& trace, bool nameFrames = true);

    // One frame: "function" as the service names it and the demangled signature as
    // "raw_function", file and line where the debug information tells them. A file under the
    // source tree the program was built from is given relative to it ("filename"; "abs_path"
    // in full); only the application's own code there (Quillnote.Html.Mac.Installer/,
    // updater-library/) is "in_app", not the platform/ layers that stand in for the system's.
    // A frame that cannot be named keeps its address alone.
    static nlohmann::ordered_json Frame(const Platform::Runtime::StackFrame& frame);
};

}  // namespace Platform::Sentry
