#include "platform/runtime/Exception.h"
#include "platform/runtime/StackFrame.h"
#include "platform/sentry/ExceptionChain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/stacktrace.hpp>

#include <cstdio>
#include <filesystem>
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

// A frame names its function as the service shows it, with the full signature beside it; a file
// under the source tree is named relative to it. Only the application's own code is "in_app".
struct FrameCase {
    const char* name;
    std::string file;
    bool inApp;
    std::string filename;
};

class ExceptionChainFrameTest : public testing::TestWithParam<FrameCase> {};

const std::string Root = QUILLNOTE_SOURCE_ROOT;

TEST_P(ExceptionChainFrameTest, OnlyTheApplicationsOwnCodeIsInApp) {
    const FrameCase& scenario = GetParam();
    StackFrame frame{reinterpret_cast<const void*>(0x1234), "Foo::Bar(int) const [clone .cold]", scenario.file, 42};

    ordered_json entry = ExceptionChain::Frame(frame);

    EXPECT_EQ(entry["instruction_addr"], "0x1234");
    EXPECT_EQ(entry["function"], "Foo::Bar");
    EXPECT_EQ(entry["raw_function"], "Foo::Bar(int) const [clone .cold]");
    EXPECT_EQ(entry["in_app"], scenario.inApp) << entry.dump();
    EXPECT_EQ(entry["filename"], scenario.filename);
    EXPECT_EQ(entry["abs_path"], std::filesystem::path(scenario.file).lexically_normal().string());
    EXPECT_EQ(entry["lineno"], 42);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExceptionChainFrameTest,
    testing::Values(
        FrameCase{"Installer", Root + "/Quillnote.Html.Mac.Installer/TasksInstall.cpp", true,
                  "Quillnote.Html.Mac.Installer/TasksInstall.cpp"},
        FrameCase{"Transport", Root + "/Quillnote.Html.Mac.Installer/transport/UpdateDownloadHandler.cpp", true,
                  "Quillnote.Html.Mac.Installer/transport/UpdateDownloadHandler.cpp"},
        FrameCase{"UpdaterLibrary", Root + "/updater-library/Downloader.cpp", true, "updater-library/Downloader.cpp"},
        // The layers that stand in for the system's frameworks, and the tests.
        FrameCase{"Platform", Root + "/platform/runtime/ThreadPool.cpp", false, "platform/runtime/ThreadPool.cpp"},
        FrameCase{"PlatformReachedFromTheInstallersFolder", Root + "/Quillnote.Html.Mac.Installer/../platform/http/Url.h",
                  false, "platform/http/Url.h"},
        FrameCase{"Tests", Root + "/tests/platform/sentry/ExceptionChainTests.cpp", false,
                  "tests/platform/sentry/ExceptionChainTests.cpp"},
        // Outside the tree: the full path.
        FrameCase{"System", "/usr/include/c++/12/bits/std_function.h", false, "/usr/include/c++/12/bits/std_function.h"},
        FrameCase{"SiblingOfTheTree", Root + "-other/Quillnote.Html.Mac.Installer/Main.cpp", false,
                  Root + "-other/Quillnote.Html.Mac.Installer/Main.cpp"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExceptionChainTest, AFrameOfThisTestIsNamedRelativeToTheTree) {
    ordered_json frames = ExceptionChain::Frames(CaptureInKnownPlace());

    const ordered_json& capture = frames.at(IndexOfFunction(frames, "CaptureInKnownPlace"));
    EXPECT_EQ(capture["function"], "Platform::Sentry::(anonymous namespace)::CaptureInKnownPlace");
    EXPECT_EQ(capture["raw_function"], "Platform::Sentry::(anonymous namespace)::CaptureInKnownPlace()");
    EXPECT_EQ(capture["in_app"], false);
    EXPECT_EQ(capture["filename"], "tests/platform/sentry/ExceptionChainTests.cpp");
    EXPECT_EQ(capture["abs_path"], Root + "/tests/platform/sentry/ExceptionChainTests.cpp");
    const ordered_json& framework = frames.at(IndexOfFunction(frames, "testing::Test::Run"));
    EXPECT_EQ(framework["in_app"], false) << framework.dump();
    EXPECT_EQ(framework.value("filename", ""), framework.value("abs_path", ""));
}

// Errors whose constructors run as frames of their own: one that is not inlined, and one
// inherited from it.
class ProbeException : public Exception {
public:
    [[gnu::noinline]] explicit ProbeException(std::string message) : Exception(std::move(message)) {
        asm volatile("" ::: "memory");
    }
    std::string TypeName() const override { return "ProbeException"; }
};

class DerivedProbeException : public ProbeException {
public:
    using ProbeException::ProbeException;
};

template <typename Error>
[[gnu::noinline]] std::exception_ptr RaiseInKnownPlace() {
    auto error = std::make_exception_ptr(Error("probe"));
    asm volatile("" ::: "memory");
    return error;
}

// The frames that only captured the trace (the error's constructors, the capture itself) are
// left out: the service blames the function that made the error, not a constructor.
TEST(ExceptionChainTest, AnErrorsFramesEndWhereTheErrorWasMade) {
    for (const std::exception_ptr& error : {RaiseInKnownPlace<ProbeException>(),
                                            RaiseInKnownPlace<DerivedProbeException>(),
                                            RaiseInKnownPlace<TimeoutException>()}) {
        const ordered_json frames = ExceptionChain::Values(error).at(0).at("stacktrace").at("frames");
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back()["function"], "Platform::Sentry::(anonymous namespace)::RaiseInKnownPlace<T>")
            << Errors::TypeName(error) << ": " << frames.dump(2);
        EXPECT_LT(IndexOfFunction(frames, "testing::Test::Run"), frames.size());
    }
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
