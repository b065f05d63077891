#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace Platform::Foundation {

class NSError;

// The domain of CFNetwork's own errors; its code -72005 is a cancellation as -999 is in
// NSURLErrorDomain.
inline const std::string kCFErrorDomainCFNetwork = "kCFErrorDomainCFNetwork";
inline constexpr int64_t kCFURLErrorCancelled = -72005;

inline constexpr int64_t NSURLErrorUnknown = -1;
inline constexpr int64_t NSURLErrorCancelled = -999;
inline constexpr int64_t NSURLErrorBadURL = -1000;
inline constexpr int64_t NSURLErrorTimedOut = -1001;
inline constexpr int64_t NSURLErrorUnsupportedURL = -1002;
inline constexpr int64_t NSURLErrorCannotFindHost = -1003;
inline constexpr int64_t NSURLErrorCannotConnectToHost = -1004;
inline constexpr int64_t NSURLErrorNetworkConnectionLost = -1005;
inline constexpr int64_t NSURLErrorHTTPTooManyRedirects = -1007;
inline constexpr int64_t NSURLErrorNotConnectedToInternet = -1009;
inline constexpr int64_t NSURLErrorBadServerResponse = -1011;
inline constexpr int64_t NSURLErrorUserCancelledAuthentication = -1012;
inline constexpr int64_t NSURLErrorUserAuthenticationRequired = -1013;
inline constexpr int64_t NSURLErrorCannotDecodeRawData = -1015;
inline constexpr int64_t NSURLErrorCannotDecodeContentData = -1016;
inline constexpr int64_t NSURLErrorCannotParseResponse = -1017;
inline constexpr int64_t NSURLErrorRequestBodyStreamExhausted = -1021;
inline constexpr int64_t NSURLErrorAppTransportSecurityRequiresSecureConnection = -1022;
inline constexpr int64_t NSURLErrorSecureConnectionFailed = -1200;
inline constexpr int64_t NSURLErrorServerCertificateHasBadDate = -1201;
inline constexpr int64_t NSURLErrorServerCertificateUntrusted = -1202;
inline constexpr int64_t NSURLErrorServerCertificateNotYetValid = -1204;
inline constexpr int64_t NSURLErrorClientCertificateRejected = -1205;
inline constexpr int64_t NSURLErrorClientCertificateRequired = -1206;

// Errors of the URL-loading system: NSURLErrorDomain, the platform's code and its localized
// description, with the failing URL in the user info.
class NSURLError {
public:
    NSURLError() = delete;

    // The platform's description of a code ("The request timed out." for -1001); for a code
    // without one, the generic text of NSError.
    static std::string LocalizedDescription(int64_t code, const std::string& host = {});

    // failingURL may be empty (then no URL is recorded). host fills the descriptions that name it.
    static std::shared_ptr<NSError> ErrorWithCode(int64_t code, const std::string& failingURL,
                                                  const std::string& host = {});

    // An error raised by program code that the session called (a delegate method, a body
    // stream): NSURLErrorUnknown, with the error's message as the failure reason.
    static std::shared_ptr<NSError> ErrorFromException(const std::exception_ptr& error, const std::string& failingURL);
};

}  // namespace Platform::Foundation
