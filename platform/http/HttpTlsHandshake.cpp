/*
 * Runs the client side of the TLS handshake on an HttpConnection's stream and reports through
 * done, turning a failure into HttpSendErrors::TlsFailed along with OpenSSL's certificate
 * verification result.
 */
#include "platform/http/HttpTlsHandshake.h"

#include "platform/http/HttpConnection.h"
#include "platform/http/HttpSendErrors.h"

#include <openssl/ssl.h>

#include <utility>

namespace Platform::Http {

void HttpTlsHandshake::Start(const std::shared_ptr<HttpConnection>& connection,
                             std::function<void(std::exception_ptr)> done) {
    connection->Tls().async_handshake(
        boost::asio::ssl::stream_base::client,
        [connection, done = std::move(done)](const boost::system::error_code& error) {
            if (!error) return done(nullptr);
            // Read only after a failure, from the stream's native SSL object, so the error can
            // carry the certificate check's outcome.
            long verification = SSL_get_verify_result(connection->Tls().native_handle());
            done(HttpSendErrors::TlsFailed(error, verification));
        });
}

}  // namespace Platform::Http
