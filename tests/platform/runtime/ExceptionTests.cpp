/*
 * Tests the Errors helpers that inspect a std::exception_ptr without a try/catch at the caller.
 * They give the type name, the message, the inner and innermost errors, Is<T> checks, the chained
 * text, and the stack trace captured where the error was raised. The tests also check how a
 * standard library exception and a null pointer are described. Chain builds a two-level error
 * whose inner error comes from a function the trace must name.
 */
#include "platform/runtime/Exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace Platform::Runtime {
namespace {

// noinline keeps this function as a frame of its own, so the stack trace can name it.
[[gnu::noinline]] void RaiseFromANamedPlace() { throw InvalidDataException("broken package"); }

std::exception_ptr Chain() {
    try {
        try {
            RaiseFromANamedPlace();
        } catch (...) {
            // The caught error becomes the inner one, giving the chain IOException, then
            // InvalidDataException.
            throw IOException("request failed", std::current_exception());
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(ExceptionTest, DescribesAChainWithoutTryCatchAtTheCaller) {
    std::exception_ptr error = Chain();
    EXPECT_EQ(Errors::TypeName(error), "IOException");
    EXPECT_EQ(Errors::Message(error), "request failed");
    EXPECT_EQ(Errors::TypeName(Errors::Inner(error)), "InvalidDataException");
    EXPECT_EQ(Errors::Innermost(error), Errors::Inner(error)) << "the innermost error is the very same object";
    EXPECT_TRUE(Errors::Is<Exception>(error));
    EXPECT_FALSE(Errors::Is<TimeoutException>(error));

    std::string text = Errors::ToString(error);
    // rfind from position 0 tests for a prefix. The outer type and message come first, then the
    // inner ones after " ---> ".
    EXPECT_EQ(text.rfind("IOException: request failed\n ---> InvalidDataException: broken package", 0), 0u)
        << text;
}

TEST(ExceptionTest, TheStackTraceNamesWhereTheErrorWasRaised) {
    std::string trace = Errors::StackTrace(Errors::Inner(Chain()));
    EXPECT_NE(trace.find("RaiseFromANamedPlace() in "), std::string::npos) << trace;
    EXPECT_NE(trace.find("ExceptionTests.cpp:"), std::string::npos) << trace;
}

// Names come from the binary's debug information in process: the first text of an error, a
// later one and one made on a thread that never named a frame before all read the same.
TEST(ExceptionTest, TheStackTraceTextIsTheSameOnEveryCallAndThread) {
    // The stack trace is read from the inner error, the one raised in RaiseFromANamedPlace.
    std::exception_ptr error = Errors::Inner(Chain());
    const std::string first = Errors::StackTrace(error);
    std::string onAnotherThread;
    std::thread([&] { onAnotherThread = Errors::StackTrace(error); }).join();
    EXPECT_EQ(onAnotherThread, first);
    EXPECT_EQ(Errors::StackTrace(error), first);
}

TEST(ExceptionTest, OtherErrorsAreDescribedByTheirOwnType) {
    auto error = std::make_exception_ptr(std::out_of_range("index 7"));
    EXPECT_EQ(Errors::TypeName(error), "out_of_range");
    EXPECT_EQ(Errors::Message(error), "index 7");
    // A std::out_of_range has no captured trace, and an error with no inner one is its own
    // innermost.
    EXPECT_EQ(Errors::StackTrace(error), "");
    EXPECT_EQ(Errors::Innermost(error), error);
    // A null pointer gives an empty type name.
    EXPECT_EQ(Errors::TypeName(nullptr), "");
}

TEST(ExceptionTest, ArgumentErrorsNameTheirParameter) {
    // The message gets the parameter name appended as " (Parameter '...')".
    EXPECT_EQ(ArgumentException("No failures", "failures").Message(), "No failures (Parameter 'failures')");
    EXPECT_EQ(MissingArgumentException("handler").ParamName(), "handler");
    EXPECT_EQ(ObjectDisposedException("HttpClient").TypeName(), "ObjectDisposedException");
}

}  // namespace
}  // namespace Platform::Runtime
