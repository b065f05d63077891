#pragma once

#include <boost/system/error_code.hpp>

#include <exception>
#include <string>

namespace Platform::Http {

// Turns the error codes of the socket layer into the errors the program reports.
class SocketErrors {
public:
    SocketErrors() = delete;

    // The symbolic name of a socket error ("ConnectionRefused", "TimedOut", "HostNotFound"...);
    // "SocketError" for a code without one.
    static std::string CodeName(const boost::system::error_code& error);
    // A SocketException carrying the code's message, symbolic name and number.
    static std::exception_ptr ToSocketException(const boost::system::error_code& error);
    // The same for an errno value.
    static std::exception_ptr FromErrno(int error);
    // The same for a getaddrinfo failure (EAI_...; EAI_SYSTEM takes systemError, errno then).
    static std::exception_ptr FromAddressInfoError(int error, int systemError);
    // The symbolic code name of the error when it is a socket error, else null.
    static const std::string* CodeNameOf(const std::exception_ptr& error);
    // Why a TLS handshake failed: an AuthenticationException whose message tells a certificate
    // refused by verification (verifyResult, an X509_V_ code), a peer that closed the
    // connection, or a protocol error; a socket failure is its inner error.
    static std::exception_ptr ToHandshakeException(const boost::system::error_code& error, long verifyResult);
    // True for the codes that mean the peer closed the connection or cut it off.
    static bool IsConnectionClosed(const boost::system::error_code& error);
};

}  // namespace Platform::Http
