#include "platform/sentry/ExceptionChain.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Symbolizer.h"

#include <boost/stacktrace.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Sentry {

namespace {
using Platform::Runtime::AggregateException;
using Platform::Runtime::Exception;
namespace Errors = Platform::Runtime::Errors;
using Platform::Runtime::Symbolizer;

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

std::string Address(const void* address) {
    char text[2 + 2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}
}  // namespace

namespace {
// The trace runs from the most recent call outwards; the service wants the oldest first.
std::vector<const void*> OldestFirst(const boost::stacktrace::stacktrace& trace) {
    std::size_t count = std::min(trace.size(), ExceptionChain::MaxFrames);
    std::vector<const void*> addresses;
    for (std::size_t i = count; i-- > 0;) addresses.push_back(trace[i].address());
    return addresses;
}

nlohmann::ordered_json FramesOf(const std::vector<const void*>& addresses,
                                const std::vector<std::vector<Symbolizer::Symbol>>& symbols, std::size_t first) {
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        std::string address = Address(addresses[i]);
        const auto& chain = symbols[first + i];
        if (chain.empty()) {
            frames.push_back({{"instruction_addr", address}});
            continue;
        }
        // Inlined calls become frames of their own, the caller before the callee.
        for (auto symbol = chain.rbegin(); symbol != chain.rend(); ++symbol) {
            nlohmann::ordered_json entry;
            entry["instruction_addr"] = address;
            if (!symbol->Function.empty()) entry["function"] = symbol->Function;
            if (!symbol->File.empty()) {
                entry["filename"] = symbol->File;
                if (symbol->Line > 0) entry["lineno"] = symbol->Line;
            }
            frames.push_back(std::move(entry));
        }
    }
    return frames;
}
}  // namespace

nlohmann::ordered_json ExceptionChain::Frames(const boost::stacktrace::stacktrace& trace,
                                              const std::function<bool()>& stop) {
    std::vector<const void*> addresses = OldestFirst(trace);
    return FramesOf(addresses, Symbolizer::Resolve(addresses, stop), 0);
}

nlohmann::ordered_json ExceptionChain::Values(const std::exception_ptr& error, const std::function<bool()>& stop) {
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    if (!error) return values;

    // Depth-first from the reported error, each error before the ones it wraps; the
    // list is reversed at the end so that the reported error comes last.
    std::vector<Link> pending{Link{error, {}, -1}};
    std::vector<nlohmann::ordered_json> ordered;
    std::vector<std::vector<const void*>> traces;
    while (!pending.empty() && ordered.size() < MaxExceptions) {
        Link link = std::move(pending.back());
        pending.pop_back();
        int id = static_cast<int>(ordered.size());

        nlohmann::ordered_json value;
        value["type"] = Errors::TypeName(link.error);
        value["value"] = Errors::Message(link.error);
        const Exception* exception = Errors::Get(link.error);
        traces.push_back(exception ? OldestFirst(exception->StackTrace()) : std::vector<const void*>{});
        nlohmann::ordered_json mechanism = {{"type", "generic"}, {"handled", true}, {"exception_id", id}};
        if (link.parentId >= 0) {
            mechanism["parent_id"] = link.parentId;
            mechanism["source"] = link.source;
        }
        if (IsAggregate(link.error)) mechanism["is_exception_group"] = true;
        value["mechanism"] = std::move(mechanism);
        ordered.push_back(std::move(value));

        auto children = Children(link.error);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(Link{std::move(it->first), std::move(it->second), id});
    }

    // One resolution for the whole chain: each addr2line run reads the module's debug information.
    std::vector<const void*> all;
    for (const auto& trace : traces) all.insert(all.end(), trace.begin(), trace.end());
    std::vector<std::vector<Symbolizer::Symbol>> symbols = Symbolizer::Resolve(all, stop);
    std::size_t first = 0;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        if (!traces[i].empty()) {
            ordered[i]["stacktrace"] = {{"frames", FramesOf(traces[i], symbols, first)}};
            first += traces[i].size();
        }
    }

    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) values.push_back(std::move(*it));
    return values;
}

}  // namespace Platform::Sentry
