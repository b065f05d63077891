/*
 * Turns the details of a failed libcurl transfer into one NSURLErrorDomain code. CodeFor first
 * asks ClientCertificateCode whether the TLS error text names a client-certificate failure,
 * reading it against whether the server asked for a certificate and whether one was sent. Only
 * when it does not does the CURLcode decide, with the socket's errno refining a failed connect.
 * Codes not listed map to NSURLErrorUnknown.
 */
#include "platform/foundation/CurlErrorMapping.h"

#include "platform/foundation/NSURLError.h"
#include "platform/runtime/Text.h"

#include <curl/curl.h>

#include <cerrno>

namespace Platform::Foundation {

namespace {
// True when any of the parts occurs in the text, ignoring case; an empty list gives false.
bool Mentions(const std::string& text, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        if (Runtime::Text::ContainsIgnoringCase(text, part)) return true;
    return false;
}

// A TLS alert from a server that asked for a client certificate: which of the two
// client-certificate errors it means, if any.
int64_t ClientCertificateCode(const CurlErrorMapping::Failure& f) {
    if (!f.certificateAsked) return 0;
    // "alert handshake failure" is in both lists: with no certificate sent it reads as Required,
    // and with one sent it reads as Rejected.
    if (!f.certificatePresented && Mentions(f.errorText, {"alert certificate required", "alert handshake failure"}))
        return NSURLErrorClientCertificateRequired;
    if (f.certificatePresented &&
        Mentions(f.errorText, {"alert bad certificate", "alert unknown ca", "alert certificate unknown",
                               "alert unsupported certificate", "alert certificate revoked",
                               "alert certificate expired", "alert access denied", "alert decrypt error",
                               "alert handshake failure"}))
        return NSURLErrorClientCertificateRejected;
    return 0;
}
}  // namespace

int64_t CurlErrorMapping::CodeFor(const Failure& f) {
    // Zero means there is no client-certificate verdict, so a nonzero code wins over whatever
    // CURLcode the TLS failure produced.
    if (int64_t code = ClientCertificateCode(f)) return code;
    switch (f.result) {
        case CURLE_URL_MALFORMAT: return NSURLErrorBadURL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return NSURLErrorCannotFindHost;
        case CURLE_COULDNT_CONNECT:
            // A connect that failed because no route or network was up, for example errno
            // ENETUNREACH, reads as being offline; any other errno, a refused connection among
            // them, reads as a host that could not be reached.
            if (f.osErrno == ENETUNREACH || f.osErrno == EHOSTUNREACH || f.osErrno == ENETDOWN)
                return NSURLErrorNotConnectedToInternet;
            return NSURLErrorCannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT: return NSURLErrorTimedOut;
        // The scheme was checked before the transfer began: libcurl says this of a reply that
        // is not HTTP at all.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY: return NSURLErrorBadServerResponse;
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return NSURLErrorNetworkConnectionLost;
        case CURLE_BAD_CONTENT_ENCODING: return NSURLErrorCannotDecodeRawData;
        case CURLE_SEND_FAIL_REWIND: return NSURLErrorRequestBodyStreamExhausted;
        case CURLE_PEER_FAILED_VERIFICATION: return NSURLErrorServerCertificateUntrusted;
        case CURLE_SSL_CERTPROBLEM: return NSURLErrorClientCertificateRejected;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_SHUTDOWN_FAILED: return NSURLErrorSecureConnectionFailed;
        case CURLE_TOO_MANY_REDIRECTS: return NSURLErrorHTTPTooManyRedirects;
        default: return NSURLErrorUnknown;
    }
}

}  // namespace Platform::Foundation
