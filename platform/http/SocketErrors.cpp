#include "platform/http/SocketErrors.h"

#include "platform/http/SocketException.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

#include <cerrno>
#include <unordered_map>

namespace Platform::Http {

namespace asio = boost::asio;

std::string SocketErrors::CodeName(const boost::system::error_code& error) {
    if (error.category() == asio::error::get_netdb_category()) {
        switch (error.value()) {
        case asio::error::host_not_found: return "HostNotFound";
        case asio::error::host_not_found_try_again: return "TryAgain";
        case asio::error::no_recovery: return "NoRecovery";
        case asio::error::no_data: return "NoData";
        default: return "SocketError";
        }
    }
    if (error.category() == asio::error::get_addrinfo_category()) return "HostNotFound";
    if (error.category() != boost::system::system_category() && error.category() != boost::system::generic_category())
        return "SocketError";
    static const std::unordered_map<int, std::string> names = {
        {ECONNREFUSED, "ConnectionRefused"},
        {ETIMEDOUT, "TimedOut"},
        {ECONNRESET, "ConnectionReset"},
        {ECONNABORTED, "ConnectionAborted"},
        {ENETUNREACH, "NetworkUnreachable"},
        {EHOSTUNREACH, "HostUnreachable"},
        {ENETDOWN, "NetworkDown"},
        {EHOSTDOWN, "HostDown"},
        {ENETRESET, "NetworkReset"},
        {EPIPE, "Shutdown"},
        {ESHUTDOWN, "Shutdown"},
        {ENOTCONN, "NotConnected"},
        {EISCONN, "IsConnected"},
        {EADDRINUSE, "AddressAlreadyInUse"},
        {EADDRNOTAVAIL, "AddressNotAvailable"},
        {EAFNOSUPPORT, "AddressFamilyNotSupported"},
        {EACCES, "AccessDenied"},
        {EPERM, "AccessDenied"},
        {ECANCELED, "OperationAborted"},
        {EAGAIN, "WouldBlock"},
        {EINPROGRESS, "InProgress"},
        {EALREADY, "AlreadyInProgress"},
        {EMFILE, "TooManyOpenSockets"},
        {ENFILE, "TooManyOpenSockets"},
        {ENOBUFS, "NoBufferSpaceAvailable"},
        {EINVAL, "InvalidArgument"},
        {EINTR, "Interrupted"},
        {EMSGSIZE, "MessageSize"},
        {EFAULT, "Fault"},
        {ENOTSOCK, "NotSocket"},
    };
    auto found = names.find(error.value());
    return found == names.end() ? "SocketError" : found->second;
}

std::exception_ptr SocketErrors::ToSocketException(const boost::system::error_code& error) {
    return std::make_exception_ptr(SocketException(error.message(), CodeName(error), error.value()));
}

bool SocketErrors::IsConnectionClosed(const boost::system::error_code& error) {
    return error == asio::error::eof || error == asio::error::connection_reset || error == asio::error::broken_pipe ||
           error == asio::error::connection_aborted || error == asio::ssl::error::stream_truncated;
}

}  // namespace Platform::Http
