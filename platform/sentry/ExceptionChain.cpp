#include "platform/sentry/ExceptionChain.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/StackFrame.h"
#include "platform/sentry/FunctionName.h"
#include "platform/sentry/HexAddress.h"

#include <boost/stacktrace.hpp>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Sentry {

namespace {
using Platform::Runtime::AggregateException;
using Platform::Runtime::Exception;
namespace Errors = Platform::Runtime::Errors;
using Platform::Runtime::StackFrame;

struct Link {
    std::exception_ptr error;
    std::string source;  // how the parent refers to it; empty for the reported error
    int parentId = -1;
};

// The errors an error wraps, with the name of the member that holds each.
std::vector<std::pair<std::exception_ptr, std::string>> Children(const std::exception_ptr& error) {
    std::vector<std::pair<std::exception_ptr, std::string>> children;
    if (const Exception* exception = Errors::Get(error)) {
        if (auto aggregate = dynamic_cast<const AggregateException*>(exception)) {
            const auto& inner = aggregate->InnerExceptions();
            for (std::size_t i = 0; i < inner.size(); ++i)
                if (inner[i]) children.emplace_back(inner[i], "InnerExceptions[" + std::to_string(i) + "]");
            return children;
        }
        if (exception->InnerException()) {
            children.emplace_back(exception->InnerException(), "InnerException");
            return children;
        }
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::nested_exception& nested) {
        if (nested.nested_ptr()) children.emplace_back(nested.nested_ptr(), "nested_exception");
    } catch (...) {
    }
    return children;
}

bool IsAggregate(const std::exception_ptr& error) {
    return dynamic_cast<const AggregateException*>(Errors::Get(error)) != nullptr;
}

// Where the sources were at build time: frames in files under it are named relative to it.
const std::filesystem::path& SourceRoot() {
    // Never destroyed, as the names of FunctionName: frames may be named while the process exits.
    static const std::filesystem::path& root =
        *new std::filesystem::path(std::filesystem::path(QUILLNOTE_SOURCE_ROOT).lexically_normal());
    return root;
}

// The application's own code; the platform/ layers stand in for the system's frameworks, whose
// frames are not the application's.
bool IsApplicationCode(const std::filesystem::path& relative) {
    const std::string top = relative.begin()->string();
    return top == "Quillnote.Html.Mac.Installer" || top == "updater-library";
}

std::vector<std::string> Components(const std::string& qualifiedName) {
    std::vector<std::string> components;
    std::size_t start = 0;
    for (std::size_t at; (at = qualifiedName.find("::", start)) != std::string::npos; start = at + 2)
        components.push_back(qualifiedName.substr(start, at - start));
    components.push_back(qualifiedName.substr(start));
    return components;
}

// A frame that only captured the trace: Boost.Stacktrace's own, or a constructor of an error
// type (named after its class, or, inherited, after its base: both end in "Exception").
bool IsCaptureFrame(const StackFrame& frame) {
    if (frame.Function.find("boost::stacktrace::") != std::string::npos) return true;
    const std::vector<std::string> names = Components(FunctionName::Short(frame.Function));
    auto isErrorType = [](const std::string& name) {
        return name.size() >= 9 && name.compare(name.size() - 9, 9, "Exception") == 0;
    };
    return names.size() >= 2 && isErrorType(names.back()) && isErrorType(names[names.size() - 2]);
}
}  // namespace

nlohmann::ordered_json ExceptionChain::Frame(const StackFrame& frame) {
    nlohmann::ordered_json entry;
    entry["instruction_addr"] = HexAddress::Of(frame.Address);
    if (!frame.Function.empty()) {
        entry["function"] = FunctionName::Short(frame.Function);
        entry["raw_function"] = frame.Function;
    }
    bool inApp = false;
    if (!frame.File.empty()) {
        const std::filesystem::path file = std::filesystem::path(frame.File).lexically_normal();
        const std::filesystem::path relative = file.lexically_relative(SourceRoot());
        const bool inTree = file.is_absolute() && !relative.empty() && *relative.begin() != "..";
        inApp = inTree && IsApplicationCode(relative);
        entry["filename"] = inTree ? relative.string() : file.string();
        entry["abs_path"] = file.string();
        if (frame.Line > 0) entry["lineno"] = frame.Line;
    }
    entry["in_app"] = inApp;
    return entry;
}

nlohmann::ordered_json ExceptionChain::Frames(const boost::stacktrace::stacktrace& trace, bool nameFrames) {
    // The trace runs from the most recent call outwards; the service wants the oldest first.
    std::vector<StackFrame> kept;
    for (std::size_t i = 0; i < trace.size() && kept.size() < MaxFrames; ++i) {
        StackFrame frame;
        if (nameFrames) {
            frame = StackFrame::Named(trace[i].address());
        } else {
            frame.Address = trace[i].address();
        }
        if (kept.empty() && IsCaptureFrame(frame)) continue;
        kept.push_back(std::move(frame));
    }

    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) frames.push_back(Frame(*it));
    return frames;
}

nlohmann::ordered_json ExceptionChain::Values(const std::exception_ptr& error, bool nameFrames) {
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    if (!error) return values;

    // Depth-first from the reported error, each error before the ones it wraps; the
    // list is reversed at the end so that the reported error comes last.
    std::vector<Link> pending{Link{error, {}, -1}};
    std::vector<nlohmann::ordered_json> ordered;
    while (!pending.empty() && ordered.size() < MaxExceptions) {
        Link link = std::move(pending.back());
        pending.pop_back();
        int id = static_cast<int>(ordered.size());

        nlohmann::ordered_json value;
        value["type"] = Errors::TypeName(link.error);
        value["value"] = Errors::Message(link.error);
        nlohmann::ordered_json mechanism = {{"type", "generic"}, {"handled", true}, {"exception_id", id}};
        if (link.parentId >= 0) {
            mechanism["parent_id"] = link.parentId;
            mechanism["source"] = link.source;
        }
        if (IsAggregate(link.error)) mechanism["is_exception_group"] = true;
        value["mechanism"] = std::move(mechanism);
        if (const Exception* exception = Errors::Get(link.error); exception && !exception->StackTrace().empty())
            value["stacktrace"] = {{"frames", Frames(exception->StackTrace(), nameFrames)}};
        ordered.push_back(std::move(value));

        auto children = Children(link.error);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(Link{std::move(it->first), std::move(it->second), id});
    }

    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) values.push_back(std::move(*it));
    return values;
}

}  // namespace Platform::Sentry
