#include "platform/runtime/Exception.h"
#include "platform/sentry/ExceptionChain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/stacktrace.hpp>

#include <cstdio>
#include <stdexcept>
#include <thread>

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

    ASSERT_EQ(frames.size(), std::min(trace.size(), ExceptionChain::MaxFrames));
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
    EXPECT_GT(frames[capture].value("lineno", 0), 0);
}

// Our own frames (files under the source tree) are "in_app" with a path relative to the tree
// beside the full one; the test framework's and the C library's are not.
TEST(ExceptionChainTest, OnlyFramesOfOurOwnSourcesAreInApp) {
    ordered_json frames = ExceptionChain::Frames(CaptureInKnownPlace());

    const ordered_json& capture = frames.at(IndexOfFunction(frames, "CaptureInKnownPlace"));
    EXPECT_EQ(capture["in_app"], true);
    EXPECT_EQ(capture["filename"], "tests/platform/sentry/ExceptionChainTests.cpp");
    EXPECT_EQ(capture["abs_path"], std::string(QUILLNOTE_SOURCE_ROOT) + "/tests/platform/sentry/ExceptionChainTests.cpp");
    const ordered_json& framework = frames.at(IndexOfFunction(frames, "testing::Test::Run"));
    EXPECT_EQ(framework["in_app"], false) << framework.dump();
    EXPECT_EQ(framework.value("filename", ""), framework.value("abs_path", ""));
    const ordered_json& oldest = frames.front();
    EXPECT_EQ(oldest["in_app"], false) << oldest.dump();
}

// An address no binary holds (here 0x10) cannot be named: its frame keeps the address alone
// and the frames around it are named as usual.
TEST(ExceptionChainTest, AFrameThatCannotBeNamedKeepsItsAddressAlone) {
    auto known = CaptureInKnownPlace();
    std::vector<boost::stacktrace::frame::native_frame_ptr_t> addresses{
        reinterpret_cast<boost::stacktrace::frame::native_frame_ptr_t>(0x10), known[0].address()};
    auto trace = boost::stacktrace::stacktrace::from_dump(addresses.data(), addresses.size() * sizeof addresses[0]);
    ASSERT_EQ(trace.size(), 2u);

    ordered_json frames = ExceptionChain::Frames(trace);

    ASSERT_EQ(frames.size(), 2u);
    EXPECT_THAT(frames[0].value("function", ""), testing::HasSubstr("CaptureInKnownPlace"));
    EXPECT_EQ(frames[1], (ordered_json{{"instruction_addr", "0x10"}, {"in_app", false}}));
}

// Naming needs no time limit and no other process: the frames of a trace are the same when named
// again and when named on a thread that never named one.
TEST(ExceptionChainTest, AnErrorsFramesAreTheSameOnEveryCallAndThread) {
    auto error = std::make_exception_ptr(IOException("here"));
    const ordered_json first = ExceptionChain::Values(error);
    ASSERT_TRUE(first[0].contains("stacktrace"));
    EXPECT_LT(IndexOfFunction(first[0]["stacktrace"]["frames"], "testing::Test::Run"),
              first[0]["stacktrace"]["frames"].size())
        << first.dump(2);
    ordered_json onAnotherThread;
    std::thread([&] { onAnotherThread = ExceptionChain::Values(error); }).join();
    EXPECT_EQ(onAnotherThread, first);
    EXPECT_EQ(ExceptionChain::Values(error), first);
}

}  // namespace
}  // namespace Platform::Sentry
