/*
 * Builds a socket failure: message and inner error go to the base exception, and the symbolic code
 * name and native number are kept here.
 */
#include "platform/http/SocketException.h"

#include <utility>

namespace Platform::Http {

SocketException::SocketException(std::string message, std::string errorCodeName, int nativeCode,
                                 std::exception_ptr inner)
    : Exception(std::move(message), std::move(inner)), errorCodeName_(std::move(errorCodeName)), nativeCode_(nativeCode) {}

}  // namespace Platform::Http
