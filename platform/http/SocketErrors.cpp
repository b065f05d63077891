/*
 * Maps Boost.Asio error codes, errno values and getaddrinfo results to SocketException with a code
 * name, and TLS handshake failures to AuthenticationException. CodeName is the shared lookup:
 * resolver categories first, then errno values through a fixed table, with "SocketError" for
 * anything unknown. ToHandshakeException checks the certificate result before the error code, so a
 * rejected certificate is reported even when the transport also failed.
 */
#include "platform/http/SocketErrors.h"

#include "platform/http/AuthenticationException.h"
#include "platform/http/SocketException.h"
#include "platform/runtime/Exception.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <netdb.h>
#include <openssl/x509.h>

#include <cerrno>
#include <unordered_map>

namespace Platform::Http {

namespace asio = boost::asio;

std::string SocketErrors::CodeName(const boost::system::error_code& error) {
    // Resolver errors of the netdb category have their own names; an unlisted netdb value falls
    // back to "SocketError".
    if (error.category() == asio::error::get_netdb_category()) {
        switch (error.value()) {
        case asio::error::host_not_found: return "HostNotFound";
        case asio::error::host_not_found_try_again: return "TryAgain";
        case asio::error::no_recovery: return "NoRecovery";
        case asio::error::no_data: return "NoData";
        default: return "SocketError";
        }
    }
    // Every addrinfo-category error is reported as HostNotFound, whatever its value.
    if (error.category() == asio::error::get_addrinfo_category()) return "HostNotFound";
    // Past this point the value is treated as an errno number, so other categories, such as SSL,
    // are kept out of the table, where their numbers could match unrelated errno names.
    if (error.category() != boost::system::system_category() && error.category() != boost::system::generic_category())
        return "SocketError";
    // Never destroyed: threads that outlive main() may still name errors during exit.
    static const auto& names = *new std::unordered_map<int, std::string>{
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
    // Several errno values share one name: EPIPE and ESHUTDOWN both give "Shutdown", EMFILE and
    // ENFILE "TooManyOpenSockets"; an unlisted errno gives "SocketError".
    auto found = names.find(error.value());
    return found == names.end() ? "SocketError" : found->second;
}

std::exception_ptr SocketErrors::ToSocketException(const boost::system::error_code& error) {
    // The message comes from the error's category, the name from CodeName, and the raw value is
    // passed along as the exception's number.
    return std::make_exception_ptr(SocketException(error.message(), CodeName(error), error.value()));
}

std::exception_ptr SocketErrors::FromErrno(int error) {
    return ToSocketException(boost::system::error_code(error, boost::system::system_category()));
}

std::exception_ptr SocketErrors::FromAddressInfoError(int error, int systemError) {
    // EAI_SYSTEM means the real cause is in errno, which the caller passes as systemError.
    if (error == EAI_SYSTEM) return FromErrno(systemError);
    std::string name = "SocketError";
    switch (error) {
    case EAI_NONAME: name = "HostNotFound"; break;
    case EAI_AGAIN: name = "TryAgain"; break;
    case EAI_FAIL: name = "NoRecovery"; break;
    case EAI_NODATA: name = "NoData"; break;
    case EAI_FAMILY: name = "AddressFamilyNotSupported"; break;
    case EAI_MEMORY: name = "NoBufferSpaceAvailable"; break;
    default: break;
    }
    // Unlike CodeName's results, the number carried here is the EAI_ value, not an errno.
    return std::make_exception_ptr(SocketException(gai_strerror(error), name, error));
}

const std::string* SocketErrors::CodeNameOf(const std::exception_ptr& error) {
    // nullptr unless the exception obtained through Runtime::Errors::Get is a SocketException; the
    // returned pointer refers into that exception object.
    auto socket = dynamic_cast<const SocketException*>(Runtime::Errors::Get(error));
    return socket ? &socket->ErrorCodeName() : nullptr;
}

std::exception_ptr SocketErrors::ToHandshakeException(const boost::system::error_code& error, long verifyResult) {
    // A failed certificate check takes precedence over the error code, and OpenSSL's text for the
    // verification result names the reason.
    if (verifyResult != X509_V_OK)
        return std::make_exception_ptr(AuthenticationException(
            std::string("The remote certificate is invalid according to the validation procedure: ") +
            X509_verify_cert_error_string(verifyResult) + "."));
    if (IsConnectionClosed(error))
        return std::make_exception_ptr(
            AuthenticationException("Authentication failed because the remote party has closed the transport stream."));
    // SSL-category errors carry no socket cause; any other error is wrapped with a SocketException
    // as the inner cause.
    if (error.category() == asio::error::get_ssl_category())
        return std::make_exception_ptr(AuthenticationException("Authentication failed: " + error.message() + "."));
    return std::make_exception_ptr(
        AuthenticationException("Authentication failed: " + error.message() + ".", ToSocketException(error)));
}

bool SocketErrors::IsConnectionClosed(const boost::system::error_code& error) {
    // stream_truncated counts as a closed connection too: the peer ended the TLS stream without a
    // close_notify.
    return error == asio::error::eof || error == asio::error::connection_reset || error == asio::error::broken_pipe ||
           error == asio::error::connection_aborted || error == asio::ssl::error::stream_truncated;
}

}  // namespace Platform::Http
