#pragma once

#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/Task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Platform::Http {

class TcpSocket;

// Protocol versions a TLS session can have.
enum class SslProtocols { None, Ssl2, Ssl3, Tls, Tls11, Tls12, Tls13 };
// "Tls13", "Tls12", "Tls11", "Tls", "Ssl3", "Ssl2"; "None".
std::string ToString(SslProtocols protocol);

// What is wrong with a server's certificate, as flags.
enum class SslPolicyErrors : unsigned {
    None = 0,
    RemoteCertificateNotAvailable = 1,  // the server sent no certificate
    RemoteCertificateNameMismatch = 2,  // it does not name the host
    RemoteCertificateChainErrors = 4,   // its chain is not valid or not trusted
};
SslPolicyErrors operator|(SslPolicyErrors a, SslPolicyErrors b);
// The words of the flags set, in increasing value, joined by ", "; "None" for no flag.
std::string ToString(SslPolicyErrors errors);

// The client side of TLS over a connected TcpSocket, which it shares without owning.
class TlsClientStream {
public:
    // Asked once during the handshake with the issuer of the server's certificate (attribute=value
    // pairs joined by ", ", most specific first; none when the server sent no certificate) and what
    // is wrong with the certificate. True accepts it; false ends the handshake with an
    // AuthenticationException. Runs on the network I/O thread.
    using CertificateValidation =
        std::function<bool(const std::optional<std::string>& issuer, SslPolicyErrors errors)>;

    // Without a validation, only a certificate with no problem is accepted. Trusts the system's
    // certificates as the process has read them (Security::SystemTrustStore: SSL_CERT_FILE and
    // SSL_CERT_DIR are honoured); the first stream or handler of the process reads them.
    TlsClientStream(TcpSocket& socket, CertificateValidation validation);
    ~TlsClientStream();
    TlsClientStream(const TlsClientStream&) = delete;
    TlsClientStream& operator=(const TlsClientStream&) = delete;

    // The client handshake, once. The host is sent as server name (an address literal is not) and
    // is the name the certificate has to carry; the system chooses the protocol version.
    // AuthenticationException when it fails; when the token fires first the task ends cancelled at
    // once.
    Runtime::Task<void> AuthenticateAsClientAsync(const std::string& targetHost, Runtime::CancellationToken token);
    // The version of the session; None before a successful handshake.
    SslProtocols NegotiatedProtocol() const;
    // Ends what is pending on the stream. No close_notify is sent: the session ends with the socket.
    void Close();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace Platform::Http
