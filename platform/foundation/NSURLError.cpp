/*
 * Turns URL-loading error codes into NSError objects in NSURLErrorDomain. LocalizedDescription
 * maps each code to its text, and ErrorWithCode wraps that text and the failing URL into the
 * error's user info. ErrorFromException builds on ErrorWithCode: it takes that user info, adds the
 * exception's type and message as the failure reason, and always uses NSURLErrorUnknown.
 */
#include "platform/foundation/NSURLError.h"

#include "platform/foundation/NSError.h"
#include "platform/runtime/Exception.h"

namespace Platform::Foundation {

std::string NSURLError::LocalizedDescription(int64_t code, const std::string& host) {
    switch (code) {
        case NSURLErrorUnknown: return "unknown error";
        case NSURLErrorCancelled: return "cancelled";
        case NSURLErrorBadURL: return "bad URL";
        // -1001 gives this text, whatever host is passed.
        case NSURLErrorTimedOut: return "The request timed out.";
        case NSURLErrorUnsupportedURL: return "unsupported URL";
        case NSURLErrorCannotFindHost: return "A server with the specified hostname could not be found.";
        case NSURLErrorCannotConnectToHost: return "Could not connect to the server.";
        case NSURLErrorNetworkConnectionLost: return "The network connection was lost.";
        case NSURLErrorHTTPTooManyRedirects: return "too many HTTP redirects";
        case NSURLErrorNotConnectedToInternet: return "The Internet connection appears to be offline.";
        case NSURLErrorBadServerResponse: return "The server returned a bad response.";
        case NSURLErrorUserCancelledAuthentication: return "The user canceled authentication.";
        case NSURLErrorUserAuthenticationRequired: return "user authentication required";
        case NSURLErrorCannotDecodeRawData: return "cannot decode raw data";
        case NSURLErrorCannotDecodeContentData: return "cannot decode content data";
        case NSURLErrorCannotParseResponse: return "cannot parse response";
        case NSURLErrorRequestBodyStreamExhausted: return "request body stream exhausted";
        case NSURLErrorAppTransportSecurityRequiresSecureConnection:
            return "The resource could not be loaded because the App Transport Security policy requires the use of a "
                   "secure connection.";
        case NSURLErrorSecureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be made.";
        case NSURLErrorServerCertificateHasBadDate:
            return "The certificate for this server has expired.";
        case NSURLErrorServerCertificateUntrusted:
            // The only description that uses host, placed between curly quotes; an empty host
            // leaves the quotes with nothing inside them.
            return "The certificate for this server is invalid. You might be connecting to a server that is pretending "
                   "to be \u201c" + host + "\u201d which could put your confidential information at risk.";
        case NSURLErrorServerCertificateNotYetValid: return "The certificate for this server is not yet valid.";
        case NSURLErrorClientCertificateRejected: return "The server did not accept the certificate.";
        case NSURLErrorClientCertificateRequired: return "The server requires a client certificate.";
        // Any code not listed, such as -1006, falls back to the generic text that NSError gives
        // for this domain and code.
        default: return NSError(NSURLErrorDomain, code).localizedDescription();
    }
}

std::shared_ptr<NSError> NSURLError::ErrorWithCode(int64_t code, const std::string& failingURL, const std::string& host) {
    // Every error made here carries a localized description, even for codes with no text of their
    // own.
    NSError::UserInfo info{{NSLocalizedDescriptionKey, LocalizedDescription(code, host)}};
    // An empty failingURL leaves the key out entirely rather than storing an empty string.
    if (!failingURL.empty()) info.emplace(NSURLErrorFailingURLStringErrorKey, failingURL);
    return NSError::errorWithDomain(NSURLErrorDomain, code, std::move(info));
}

std::shared_ptr<NSError> NSURLError::ErrorFromException(const std::exception_ptr& error, const std::string& failingURL) {
    // The description and URL keys come from ErrorWithCode, so an exception error has the same
    // keys as a coded one, plus the failure reason.
    auto result = ErrorWithCode(NSURLErrorUnknown, failingURL);
    NSError::UserInfo info = result->userInfo();
    // The reason joins the exception's type name and message with ": ", for example "TypeName:
    // message".
    info.emplace(NSLocalizedFailureReasonErrorKey,
                 Runtime::Errors::TypeName(error) + ": " + Runtime::Errors::Message(error));
    // A new error is built from the extended user info; the first one only served as the source of
    // its keys.
    return NSError::errorWithDomain(NSURLErrorDomain, NSURLErrorUnknown, std::move(info));
}

}  // namespace Platform::Foundation
