#pragma once

#include "platform/runtime/TimeSpan.h"

#include <boost/system/error_code.hpp>

#include <exception>
#include <string>

namespace Platform::Http {

// The errors the socket handler reports for each way a request can fail on the wire: an
// HttpRequestException, with what happened underneath (SocketException, IOException,
// AuthenticationException) as the inner error.
class HttpSendErrors {
public:
    HttpSendErrors() = delete;

    // "An error occurred while sending the request." around the inner error.
    static std::exception_ptr SendFailure(std::exception_ptr inner);
    // Name lookup or connect failed. endpoint: "host:port".
    static std::exception_ptr ConnectFailed(const boost::system::error_code& error, const std::string& endpoint);
    // No connection within the connect time-out.
    static std::exception_ptr ConnectTimedOut(const std::string& endpoint, Runtime::TimeSpan timeout);
    // TLS could not even be set up for the host (the inner error says why).
    static std::exception_ptr TlsSetupFailed(std::exception_ptr inner);
    // The handshake failed. verifyResult: the certificate check's result (X509_V_OK when the
    // certificate was not the problem).
    static std::exception_ptr TlsFailed(const boost::system::error_code& error, long verifyResult);
    static std::exception_ptr WriteFailed(const boost::system::error_code& error);
    // Reading the response header failed.
    static std::exception_ptr HeaderFailed(const boost::system::error_code& error, int maxHeadersLength);
    // A response that could not be taken as one (the inner error says why, when known).
    static std::exception_ptr InvalidResponse(std::exception_ptr inner = nullptr);
    // The proxy at endpoint ("host:port") answered the request for a tunnel with that status.
    static std::exception_ptr ProxyTunnelFailed(const std::string& endpoint, int status);
};

}  // namespace Platform::Http
