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
    // True for the codes that mean the peer closed the connection or cut it off.
    static bool IsConnectionClosed(const boost::system::error_code& error);
};

}  // namespace Platform::Http
