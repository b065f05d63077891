#pragma once

#include <cstdint>
#include <string>

namespace Platform::Foundation {

// Which NSURLErrorDomain code a failed libcurl transfer stands for.
class CurlErrorMapping {
public:
    CurlErrorMapping() = delete;

    struct Failure {
        int result = 0;           // CURLcode
        long osErrno = 0;         // CURLINFO_OS_ERRNO
        std::string errorText;    // CURLOPT_ERRORBUFFER
        bool certificateAsked = false;      // the server asked for a client certificate
        bool certificatePresented = false;  // and one was sent
    };

    static int64_t CodeFor(const Failure& failure);
};

}  // namespace Platform::Foundation
