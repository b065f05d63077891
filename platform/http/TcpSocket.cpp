/*
 * Runs a TCP socket's work on the shared network I/O thread. The shared state keeps the socket
 * alive for every posted handler, and a connect completes a CancellableTask. Cancelling and
 * closing are posted to that thread instead of touching the socket from the caller's thread.
 */
#include "platform/http/TcpSocket.h"

#include "platform/http/AsioAddress.h"
#include "platform/http/CancellableTask.h"
#include "platform/http/NetworkIoThread.h"
#include "platform/http/SocketErrors.h"
#include "platform/http/TcpSocketState.h"
#include "platform/runtime/Exception.h"

#include <boost/asio/post.hpp>

namespace Platform::Http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace Platform::Runtime;

TcpSocket::TcpSocket(AddressFamily family) : state_(std::make_shared<TcpSocketState>(NetworkIoThread::Context())) {
    boost::system::error_code error;
    // Opened before any operation is posted, so this thread is still the only one using it.
    state_->Socket.open(family == AddressFamily::InterNetwork ? tcp::v4() : tcp::v6(), error);
    if (error) std::rethrow_exception(SocketErrors::ToSocketException(error));
}

TcpSocket::~TcpSocket() { Close(); }

Task<void> TcpSocket::ConnectAsync(const IPAddress& address, int port, CancellationToken token) {
    // The port is checked by throwing from this call, not through the task. After the check, the
    // cast to unsigned short cannot truncate.
    if (port < 0 || port > 65535) throw ArgumentOutOfRangeException("The port must be from 0 to 65535.", "port");
    auto state = state_;
    // Cancelling posts socket.cancel, which ends a pending async_connect with an error. The
    // completion handler ignores that error because the task has already ended cancelled.
    auto operation = CancellableTask<void>::Start(token, [state] {
        asio::post(state->Socket.get_executor(), [state] {
            boost::system::error_code ignored;
            state->Socket.cancel(ignored);
        });
    });
    tcp::endpoint endpoint(AsioAddress::To(address), static_cast<unsigned short>(port));
    asio::post(state->Socket.get_executor(), [state, operation, endpoint] {
        // A cancellation before this point has already ended the task.
        if (operation->IsCompleted()) return;
        state->Socket.async_connect(endpoint, [state, operation](const boost::system::error_code& error) {
            if (operation->IsCompleted()) return;  // cancelled already
            if (error)
                operation->TrySetException(SocketErrors::ToSocketException(error));
            else
                operation->TrySetResult();
        });
    });
    return operation->GetTask();
}

void TcpSocket::Close() {
    auto state = state_;
    // The handler holds the state, so the socket lives until it is closed even while this
    // TcpSocket is being destroyed.
    asio::post(state->Socket.get_executor(), [state] {
        boost::system::error_code ignored;
        state->Socket.close(ignored);
    });
}

}  // namespace Platform::Http
