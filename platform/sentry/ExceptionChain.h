#pragma once

#include <boost/stacktrace/stacktrace_fwd.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>
#include <functional>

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
    // AggregateException and std::nested_exception. When stop() turns true, the
    // remaining frames carry their addresses only (resolving names is slow).
    static nlohmann::ordered_json Values(const std::exception_ptr& error, const std::function<bool()>& stop = {});

    // Frames oldest first, as the service expects.
    static nlohmann::ordered_json Frames(const boost::stacktrace::stacktrace& trace,
                                         const std::function<bool()>& stop = {});
};

}  // namespace Platform::Sentry
