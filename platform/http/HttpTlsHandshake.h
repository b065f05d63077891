#pragma once

#include <exception>
#include <functional>
#include <memory>

namespace Platform::Http {

class HttpConnection;

// The client's TLS handshake on a new https connection, on the handler's I/O thread.
class HttpTlsHandshake {
public:
    HttpTlsHandshake() = delete;

    // done(nullptr) once the server is trusted and the handshake complete, else done(the error
    // the handler reports, HttpSendErrors::TlsFailed). The connection is held until then.
    static void Start(const std::shared_ptr<HttpConnection>& connection, std::function<void(std::exception_ptr)> done);
};

}  // namespace Platform::Http
