/*
 * Checks that SocketErrors maps boost::asio error codes to the platform's symbolic names, and that
 * it builds a SocketException carrying that name, the native error number and the code's own
 * message. A code with no name of its own, such as end of file, falls back to the generic
 * "SocketError".
 */
#include "platform/http/SocketErrors.h"
#include "platform/http/SocketException.h"
#include "platform/runtime/Exception.h"

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

using namespace Platform::Http;
namespace asio = boost::asio;

TEST(SocketErrorsTest, CodesGetTheirSymbolicNames) {
    const std::vector<std::pair<boost::system::error_code, std::string>> cases = {
        {asio::error::connection_refused, "ConnectionRefused"},
        {asio::error::timed_out, "TimedOut"},
        {asio::error::connection_reset, "ConnectionReset"},
        {asio::error::host_unreachable, "HostUnreachable"},
        {asio::error::network_unreachable, "NetworkUnreachable"},
        {asio::error::host_not_found, "HostNotFound"},
        {asio::error::host_not_found_try_again, "TryAgain"},
        {asio::error::operation_aborted, "OperationAborted"},
        {asio::error::eof, "SocketError"},
    };
    // The streamed message is the code's own text, so a failing case shows which asio error it
    // was.
    for (const auto& [code, name] : cases) EXPECT_EQ(SocketErrors::CodeName(code), name) << code.message();
}

TEST(SocketErrorsTest, ExceptionCarriesMessageNameAndNumber) {
    // ToSocketException returns an exception_ptr, so it is rethrown to reach the object. Any type
    // other than SocketException escapes the catch, and gtest then fails the test.
    auto error = SocketErrors::ToSocketException(asio::error::connection_refused);
    try {
        std::rethrow_exception(error);
    } catch (const SocketException& e) {
        EXPECT_EQ(e.ErrorCodeName(), "ConnectionRefused");
        EXPECT_EQ(e.NativeErrorCode(), ECONNREFUSED);
        EXPECT_EQ(e.Message(), boost::system::error_code(asio::error::connection_refused).message());
    }
}
