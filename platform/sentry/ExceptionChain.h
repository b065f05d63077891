#pragma once

#include <boost/stacktrace/stacktrace_fwd.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>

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
    // AggregateException and std::nested_exception.
    static nlohmann::ordered_json Values(const std::exception_ptr& error);

    // Frames oldest first, as the service expects. Each names its function, file and line
    // where the debug information tells them, and is "in_app" when its file lies under the
    // source tree the program was built from ("filename" relative to it, "abs_path" in full).
    // A frame that cannot be named keeps its address alone.
    static nlohmann::ordered_json Frames(const boost::stacktrace::stacktrace& trace);
};

}  // namespace Platform::Sentry
