/*
 * Builds the exceptions the socket handler reports, each an HttpRequestException whose message
 * names the failure and whose inner error carries the lower-level cause. SocketErrors maps Boost
 * error codes to socket or handshake exceptions. Errors on the response header are sorted into the
 * size limit, an early end, a malformed response or a plain read failure. Each function returns an
 * exception_ptr rather than throwing, so asynchronous callbacks can pass it straight to a failing
 * task.
 */
#include "platform/http/HttpSendErrors.h"

#include "platform/http/HttpRequestException.h"
#include "platform/http/SocketErrors.h"
#include "platform/http/SocketException.h"
#include "platform/runtime/Exception.h"

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>

#include <cerrno>

namespace Platform::Http {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Runtime::IOException;

std::exception_ptr HttpSendErrors::SendFailure(std::exception_ptr inner) {
    return std::make_exception_ptr(HttpRequestException("An error occurred while sending the request.", std::move(inner)));
}

std::exception_ptr HttpSendErrors::ConnectFailed(const boost::system::error_code& error, const std::string& endpoint) {
    // The message is the system text of the error followed by the endpoint, e.g. "Connection
    // refused (h:80)"; the mapped socket error is the inner one.
    return std::make_exception_ptr(
        HttpRequestException(error.message() + " (" + endpoint + ")", SocketErrors::ToSocketException(error)));
}

std::exception_ptr HttpSendErrors::ConnectTimedOut(const std::string& endpoint, Runtime::TimeSpan timeout) {
    // A timeout comes with no error code to map, so the inner SocketException with ETIMEDOUT is
    // made here.
    auto inner = std::make_exception_ptr(SocketException("Connection timed out", "TimedOut", ETIMEDOUT));
    return std::make_exception_ptr(HttpRequestException("A connection to " + endpoint + " could not be established within " +
                                                        Runtime::FormatSecondsUpTo3Decimals(timeout) + " s.",
                                                        inner));
}

std::exception_ptr HttpSendErrors::TlsSetupFailed(std::exception_ptr inner) {
    return std::make_exception_ptr(
        HttpRequestException("The SSL connection could not be established, see inner exception.", std::move(inner)));
}

std::exception_ptr HttpSendErrors::TlsFailed(const boost::system::error_code& error, long verifyResult) {
    // Same outer message as TlsSetupFailed; the handshake error and the certificate result
    // together become the inner exception.
    return TlsSetupFailed(SocketErrors::ToHandshakeException(error, verifyResult));
}

std::exception_ptr HttpSendErrors::WriteFailed(const boost::system::error_code& error) {
    return SendFailure(std::make_exception_ptr(IOException(
        "Unable to write data to the transport connection: " + error.message() + ".", SocketErrors::ToSocketException(error))));
}

std::exception_ptr HttpSendErrors::HeaderFailed(const boost::system::error_code& error, int maxHeadersLength) {
    // The size limit gets no inner error; the message quotes the configured limit, e.g. 65536
    // gives "...limit of 65536 bytes.".
    if (error == http::error::header_limit)
        return std::make_exception_ptr(HttpRequestException("The HTTP response headers length exceeded the set limit of " +
                                                            std::to_string(maxHeadersLength) + " bytes."));
    // A reset is reported as the socket error it is, not as a response cut short.
    bool closed = error == http::error::end_of_stream || error == http::error::partial_message ||
                  SocketErrors::IsConnectionClosed(error);
    // Example: a peer that closes in the middle of the header gives "The response ended
    // prematurely."; connection_reset skips this and falls through to the read-failure message
    // with its socket error.
    if (closed && error != asio::error::connection_reset)
        return SendFailure(std::make_exception_ptr(IOException("The response ended prematurely.")));
    // Any other error in Beast's HTTP category, such as a bad version, status line or field, means
    // the bytes received were not a valid response.
    if (error.category() == http::make_error_code(http::error::bad_version).category()) return InvalidResponse();
    // Whatever remains is a transport error, wrapped twice: IOException inside, then the send
    // failure.
    return SendFailure(std::make_exception_ptr(IOException(
        "Unable to read data from the transport connection: " + error.message() + ".", SocketErrors::ToSocketException(error))));
}

std::exception_ptr HttpSendErrors::InvalidResponse(std::exception_ptr inner) {
    return std::make_exception_ptr(
        HttpRequestException("The server returned an invalid or unrecognized response.", std::move(inner)));
}

std::exception_ptr HttpSendErrors::ProxyTunnelFailed(const std::string& endpoint, int status) {
    // Example: proxy p:8080 answering 403 gives "The proxy tunnel request to proxy 'p:8080' failed
    // with status code '403'.".
    return std::make_exception_ptr(HttpRequestException("The proxy tunnel request to proxy '" + endpoint +
                                                        "' failed with status code '" + std::to_string(status) + "'."));
}

}  // namespace Platform::Http
