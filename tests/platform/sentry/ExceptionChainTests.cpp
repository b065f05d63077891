#include "platform/runtime/Exception.h"
#include "platform/sentry/ExceptionChain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/stacktrace.hpp>

#include <cstdio>
#include <stdexcept>

namespace Platform::Sentry {
namespace {

using namespace Platform::Runtime;
using nlohmann::ordered_json;

std::vector<std::string> Field(const ordered_json& values, const char* name) {
    std::vector<std::string> result;
    for (const auto& value : values) result.push_back(value.at(name).get<std::string>());
    return result;
}

TEST(ExceptionChainTest, ListsTheInnermostErrorFirstAndTheReportedOneLast) {
    auto innermost = std::make_exception_ptr(IOException("disk full"));
    auto middle = std::make_exception_ptr(InvalidOperationException("copy failed", innermost));
    auto outer = std::make_exception_ptr(Exception("install failed", middle));

    ordered_json values = ExceptionChain::Values(outer);

    EXPECT_THAT(Field(values, "type"), testing::ElementsAre("IOException", "InvalidOperationException", "Exception"));
    EXPECT_THAT(Field(values, "value"), testing::ElementsAre("disk full", "copy failed", "install failed"));
    // Each inner error names its parent, so the service can draw the chain.
    EXPECT_EQ(values[2]["mechanism"]["exception_id"], 0);
    EXPECT_FALSE(values[2]["mechanism"].contains("parent_id"));
    EXPECT_EQ(values[1]["mechanism"]["parent_id"], 0);
    EXPECT_EQ(values[1]["mechanism"]["source"], "InnerException");
    EXPECT_EQ(values[0]["mechanism"]["parent_id"], values[1]["mechanism"]["exception_id"]);
}

TEST(ExceptionChainTest, FollowsEveryErrorOfAnAggregate) {
    auto first = std::make_exception_ptr(TimeoutException("first", std::make_exception_ptr(IOException("cause"))));
    auto second = std::make_exception_ptr(AccessDeniedException("second"));
    auto aggregate = std::make_exception_ptr(AggregateException({first, second}));

    ordered_json values = ExceptionChain::Values(aggregate);

    // Depth first from the aggregate (each error before what it wraps), then reversed.
    EXPECT_THAT(Field(values, "type"),
                testing::ElementsAre("AccessDeniedException", "IOException", "TimeoutException", "AggregateException"));
    const auto& group = values[3]["mechanism"];
    EXPECT_EQ(group["is_exception_group"], true);
    EXPECT_EQ(values[2]["mechanism"]["source"], "InnerExceptions[0]");
    EXPECT_EQ(values[0]["mechanism"]["source"], "InnerExceptions[1]");
    EXPECT_EQ(values[0]["mechanism"]["parent_id"], group["exception_id"]);
    EXPECT_EQ(values[1]["mechanism"]["parent_id"], values[2]["mechanism"]["exception_id"]);
}

TEST(ExceptionChainTest, DescribesStandardAndNestedErrorsWithoutStackTraces) {
    std::exception_ptr nested;
    try {
        try {
            throw std::logic_error("inner");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (...) {
        nested = std::current_exception();
    }

    ordered_json values = ExceptionChain::Values(nested);

    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0]["type"], "logic_error");
    EXPECT_EQ(values[0]["value"], "inner");
    EXPECT_EQ(values[1]["value"], "outer");
    EXPECT_FALSE(values[0].contains("stacktrace"));

    ordered_json unknown = ExceptionChain::Values(std::make_exception_ptr(42));
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0]["type"], "UnknownException");
    EXPECT_TRUE(ExceptionChain::Values(nullptr).empty());
}

[[gnu::noinline]] boost::stacktrace::stacktrace CaptureInKnownPlace() {
    boost::stacktrace::stacktrace trace;
    asm volatile("" ::: "memory");  // keeps the capture out of tail position, so this frame stays
    return trace;
}

std::size_t IndexOfFunction(const ordered_json& frames, const std::string& part) {
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].value("function", "").find(part) != std::string::npos) return i;
    return frames.size();
}

TEST(ExceptionChainTest, FramesRunOldestFirstAndNameTheirFunctions) {
    auto trace = CaptureInKnownPlace();
    ASSERT_GT(trace.size(), 2u);

    ordered_json frames = ExceptionChain::Frames(trace);

    // Inlined calls add frames of their own.
    ASSERT_GE(frames.size(), std::min(trace.size(), ExceptionChain::MaxFrames));
    char newest[32];
    std::snprintf(newest, sizeof newest, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(trace[0].address())));
    EXPECT_EQ(frames.back()["instruction_addr"], newest);
    std::size_t main = IndexOfFunction(frames, "main");
    std::size_t test = IndexOfFunction(frames, "FramesRunOldestFirstAndNameTheirFunctions");
    std::size_t capture = IndexOfFunction(frames, "CaptureInKnownPlace");
    ASSERT_LT(capture, frames.size()) << frames.dump(2);
    EXPECT_LT(main, test);
    EXPECT_LT(test, capture);
    EXPECT_THAT(frames[capture].value("filename", ""), testing::EndsWith("ExceptionChainTests.cpp"));
    EXPECT_GT(frames[capture].value("lineno", 0), 0);
}

TEST(ExceptionChainTest, AnErrorsValueCarriesItsResolvedStackTrace) {
    auto values = ExceptionChain::Values(std::make_exception_ptr(IOException("here")));
    const auto& frames = values[0]["stacktrace"]["frames"];
    EXPECT_LT(IndexOfFunction(frames, "testing::Test::Run"), frames.size()) << frames.dump(2);
}

TEST(ExceptionChainTest, StopLeavesFramesWithAddressesOnly) {
    ordered_json values =
        ExceptionChain::Values(std::make_exception_ptr(IOException("here")), [] { return true; });
    for (const auto& frame : values[0]["stacktrace"]["frames"]) {
        EXPECT_TRUE(frame.contains("instruction_addr"));
        EXPECT_FALSE(frame.contains("filename"));
    }
}

}  // namespace
}  // namespace Platform::Sentry
