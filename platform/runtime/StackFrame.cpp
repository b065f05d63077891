#include "platform/runtime/StackFrame.h"

#include <boost/stacktrace.hpp>

#include <cstdint>
#include <new>

namespace Platform::Runtime {

StackFrame StackFrame::Named(const void* returnAddress) {
    StackFrame named;
    named.Address = returnAddress;
    if (returnAddress == nullptr) return named;
    // A return address points after the call; the call itself lies one byte earlier (the
    // return address of a call to a function that does not return is already the next function).
    const boost::stacktrace::frame call(
        reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(returnAddress) - 1));
    try {
        named.Function = call.name();
        named.File = call.source_file();
        named.Line = static_cast<unsigned>(call.source_line());
    } catch (const std::bad_alloc&) {
        // Without memory for the names the frame keeps its address only.
        named.Function.clear();
        named.File.clear();
    }
    if (named.File.empty()) named.Line = 0;
    return named;
}

std::vector<StackFrame> StackFrame::Of(const boost::stacktrace::stacktrace& trace) {
    std::vector<StackFrame> frames;
    frames.reserve(trace.size());
    for (const auto& frame : trace) frames.push_back(Named(frame.address()));
    return frames;
}

}  // namespace Platform::Runtime
