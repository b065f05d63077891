/*
 * Performs the client side of TLS with OpenSSL over the asio socket a TcpSocket shares. State
 * replaces OpenSSL's certificate check with a callback. It turns host-name matching and the system
 * trust store into SslPolicyErrors, and the caller's validation decides. All SSL and socket work
 * is posted to the socket's I/O thread. The caller's thread only sets the host, starts the
 * CancellableTask and reads the atomic protocol. A stream allows one handshake.
 */
#include "platform/http/TlsClientStream.h"

#include "platform/http/AuthenticationException.h"
#include "platform/http/CancellableTask.h"
#include "platform/http/SocketErrors.h"
#include "platform/http/TcpSocket.h"
#include "platform/http/TcpSocketState.h"
#include "platform/runtime/Exception.h"
#include "platform/security/SystemTrustStore.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <utility>

namespace Platform::Http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace Platform::Runtime;

std::string ToString(SslProtocols protocol) {
    switch (protocol) {
    case SslProtocols::Ssl2: return "Ssl2";
    case SslProtocols::Ssl3: return "Ssl3";
    case SslProtocols::Tls: return "Tls";
    case SslProtocols::Tls11: return "Tls11";
    case SslProtocols::Tls12: return "Tls12";
    case SslProtocols::Tls13: return "Tls13";
    default: return "None";
    }
}

// Bitwise union: NameMismatch | ChainErrors has value 6.
SslPolicyErrors operator|(SslPolicyErrors a, SslPolicyErrors b) {
    return static_cast<SslPolicyErrors>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

std::string ToString(SslPolicyErrors errors) {
    static const std::pair<SslPolicyErrors, const char*> words[] = {
        {SslPolicyErrors::RemoteCertificateNotAvailable, "RemoteCertificateNotAvailable"},
        {SslPolicyErrors::RemoteCertificateNameMismatch, "RemoteCertificateNameMismatch"},
        {SslPolicyErrors::RemoteCertificateChainErrors, "RemoteCertificateChainErrors"},
    };
    std::string text;
    // Walks the table in increasing flag value, so 6 gives "RemoteCertificateNameMismatch,
    // RemoteCertificateChainErrors". Bits outside the table are skipped, and 0 gives "None".
    for (const auto& [flag, word] : words) {
        if ((static_cast<unsigned>(errors) & static_cast<unsigned>(flag)) == 0) continue;
        if (!text.empty()) text += ", ";
        text += word;
    }
    return text.empty() ? "None" : text;
}

namespace {

bool IsAddressLiteral(const std::string& host) {
    boost::system::error_code notAddress;
    asio::ip::make_address(host, notAddress);
    return !notAddress;
}

// RFC 2253's order (most specific first) and escaping, with ", " between the pairs.
std::string NameText(const X509_NAME* name) {
    // RFC 2253 output without escaping bytes above 0x7F, and with its comma separator replaced by
    // a comma and a space.
    constexpr unsigned long flags =
        ((XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) & ~XN_FLAG_SEP_MASK) | XN_FLAG_SEP_CPLUS_SPC;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) return {};
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// Maps the session's version number to SslProtocols. Any unlisted value becomes None.
SslProtocols ProtocolOf(const SSL* ssl) {
    switch (SSL_version(ssl)) {
    case TLS1_3_VERSION: return SslProtocols::Tls13;
    case TLS1_2_VERSION: return SslProtocols::Tls12;
    case TLS1_1_VERSION: return SslProtocols::Tls11;
    case TLS1_VERSION: return SslProtocols::Tls;
    case SSL3_VERSION: return SslProtocols::Ssl3;
    case 0x0002: return SslProtocols::Ssl2;
    default: return SslProtocols::None;
    }
}

}  // namespace

// Everything the handshake and its callbacks touch. It is shared with posted handlers, so it
// outlives a TlsClientStream destroyed while work is pending.
struct TlsClientStream::State {
    State(std::shared_ptr<TcpSocketState> socket, CertificateValidation validation)
        : Socket(std::move(socket)), Validation(std::move(validation)), Context(asio::ssl::context::tls_client) {}

    // Replaces OpenSSL's own chain check: decides on the certificate through the validation.
    static int VerifyCertificate(X509_STORE_CTX* store, void* argument) {
        // argument is the State pointer registered in the constructor. Returning 1 lets the
        // handshake go on, and 0 fails it.
        auto* state = static_cast<State*>(argument);
        X509* leaf = X509_STORE_CTX_get0_cert(store);
        auto errors = SslPolicyErrors::None;
        std::optional<std::string> issuer;
        if (!leaf) {
            errors = SslPolicyErrors::RemoteCertificateNotAvailable;
        } else {
            issuer = NameText(X509_get_issuer_name(leaf));
            // Address literals are matched against IP entries and names against DNS names. Name
            // and chain problems are collected separately, so one certificate can carry both
            // flags.
            bool named = state->HostIsAddress
                             ? X509_check_ip_asc(leaf, state->Host.c_str(), 0) == 1
                             : X509_check_host(leaf, state->Host.data(), state->Host.size(), 0, nullptr) == 1;
            if (!named) errors = errors | SslPolicyErrors::RemoteCertificateNameMismatch;
            if (Security::SystemTrustStore::Verify(store) <= 0)
                errors = errors | SslPolicyErrors::RemoteCertificateChainErrors;
        }
        return state->Decide(issuer, errors) ? 1 : 0;
    }

    bool Decide(const std::optional<std::string>& issuer, SslPolicyErrors errors) {
        // Asked tells the handshake completion that the check ran. A throwing validation counts as
        // a rejection. Without a validation, only a certificate with no errors is accepted.
        Asked = true;
        bool accepted = false;
        try {
            accepted = Validation ? Validation(issuer, errors) : errors == SslPolicyErrors::None;
        } catch (...) {
        }
        // Rejected makes Failure report the rejection instead of translating the handshake's own
        // error.
        Rejected = !accepted;
        return accepted;
    }

    std::exception_ptr Failure(const boost::system::error_code& error) const {
        if (Rejected)
            return std::make_exception_ptr(
                AuthenticationException("The remote certificate was rejected by the certificate validation."));
        return SocketErrors::ToHandshakeException(error, X509_V_OK);
    }

    std::shared_ptr<TcpSocketState> Socket;
    const CertificateValidation Validation;
    asio::ssl::context Context;
    // Set before the handshake is posted; read on the I/O thread.
    std::string Host;
    bool HostIsAddress = false;
    // Used on the I/O thread only.
    std::optional<asio::ssl::stream<tcp::socket&>> Stream;
    bool Asked = false;
    bool Rejected = false;
    std::atomic<SslProtocols> Protocol{SslProtocols::None};
    std::atomic<bool> Started{false};
};

TlsClientStream::TlsClientStream(TcpSocket& socket, CertificateValidation validation)
    : state_(std::make_shared<State>(socket.state_, std::move(validation))) {
    // The process's one copy of the system's certificates: making a stream reads nothing.
    SSL_CTX_set1_cert_store(state_->Context.native_handle(), Security::SystemTrustStore::Current().get());
    // verify_peer makes OpenSSL check the server certificate through the callback and fail the
    // handshake when it returns 0.
    state_->Context.set_verify_mode(asio::ssl::verify_peer);
    // The raw State pointer stays valid as long as the context, which lives inside that same
    // State.
    SSL_CTX_set_cert_verify_callback(state_->Context.native_handle(), &State::VerifyCertificate, state_.get());
}

TlsClientStream::~TlsClientStream() { Close(); }

Task<void> TlsClientStream::AuthenticateAsClientAsync(const std::string& targetHost, CancellationToken token) {
    // A second call throws from the call itself, so the handshake is never retried on one stream.
    if (state_->Started.exchange(true))
        throw InvalidOperationException("The handshake of this stream was already made.");
    // The host fields are written before the post, which orders them before the I/O thread reads
    // them.
    state_->Host = targetHost;
    state_->HostIsAddress = IsAddressLiteral(targetHost);
    auto state = state_;
    // Cancelling needs the socket alone, so the cancellation never holds the TLS state: the thread
    // that cancels may still run as the process exits and OpenSSL is torn down.
    auto operation = CancellableTask<void>::Start(token, [socket = state->Socket] {
        asio::post(socket->Socket.get_executor(), [socket] {
            boost::system::error_code ignored;
            socket->Socket.cancel(ignored);
        });
    });
    asio::post(state->Socket->Socket.get_executor(), [state, operation] {
        // A token that fired before this handler ran has already ended the task, so no SSL stream
        // is made.
        if (operation->IsCompleted()) return;
        state->Stream.emplace(state->Socket->Socket, state->Context);
        SSL* ssl = state->Stream->native_handle();
        // An address literal is sent without a server name. A name OpenSSL refuses fails the task
        // before the handshake starts.
        if (!state->HostIsAddress && SSL_set_tlsext_host_name(ssl, state->Host.c_str()) != 1) {
            operation->TrySetException(std::make_exception_ptr(
                AuthenticationException("The host name '" + state->Host + "' cannot be used for TLS.")));
            return;
        }
        state->Stream->async_handshake(asio::ssl::stream_base::client,
                                       [state, operation](const boost::system::error_code& error) {
                                           // Cancelled already: nobody reads what happened.
                                           if (operation->IsCompleted()) return;
                                           if (error) {
                                               operation->TrySetException(state->Failure(error));
                                               return;
                                           }
                                           // A server without a certificate never reached the check.
                                           if (!state->Asked &&
                                               !state->Decide(std::nullopt, SslPolicyErrors::RemoteCertificateNotAvailable)) {
                                               // Decide returned false here and set Rejected, so
                                               // Failure gives the rejection message although error
                                               // reports success.
                                               operation->TrySetException(state->Failure(error));
                                               return;
                                           }
                                           // Stored atomically so NegotiatedProtocol can read it
                                           // from any thread once the task has completed.
                                           state->Protocol = ProtocolOf(state->Stream->native_handle());
                                           operation->TrySetResult();
                                       });
    });
    return operation->GetTask();
}

SslProtocols TlsClientStream::NegotiatedProtocol() const { return state_->Protocol.load(); }

void TlsClientStream::Close() {
    auto state = state_;
    asio::post(state->Socket->Socket.get_executor(), [state] {
        boost::system::error_code ignored;
        // Only cancels pending work. The socket stays open for its TcpSocket, and nothing is done
        // when no handshake has begun.
        if (state->Stream) state->Socket->Socket.cancel(ignored);
    });
}

}  // namespace Platform::Http
