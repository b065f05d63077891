#include "platform/http/HttpConnectionPool.h"

#include "platform/http/HttpConnection.h"
#include "platform/security/SystemTrustStore.h"

#include <boost/asio/post.hpp>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <future>

namespace Platform::Http {

namespace asio = boost::asio;

namespace {
// How long disposal waits for the I/O thread to finish what is under way (a name lookup
// cannot be interrupted) before it stops it.
constexpr auto kStopGrace = std::chrono::seconds(2);
// How long exit waits for the I/O threads, in case a handler never returns.
constexpr auto kExitLimit = std::chrono::seconds(3);

// The I/O threads of disposed pools, still winding down. A request left to run (a probe's, past
// its bound) may end with its pool as the process exits: exit waits for those threads to be
// done with OpenSSL before OpenSSL is torn down, which they would otherwise use once freed.
struct WindingThreads {
    std::mutex mutex;
    std::condition_variable ended;
    long count = 0;  // guarded by mutex
};

// Never destroyed: threads may end while static objects are torn down at exit.
WindingThreads* winding = nullptr;

void WaitAtExit() {
    std::unique_lock lock(winding->mutex);
    winding->ended.wait_for(lock, kExitLimit, [] { return winding->count == 0; });
}

WindingThreads& Winding() {
    static WindingThreads* started = [] {
        // OpenSSL, set up first, registers its clean-up at exit first, so it runs after ours.
        OPENSSL_init_ssl(0, nullptr);
        winding = new WindingThreads;
        std::atexit(WaitAtExit);
        return winding;
    }();
    return *started;
}

}  // namespace

std::shared_ptr<HttpConnectionPool> HttpConnectionPool::Create(HttpConnectionSettings settings) {
    std::shared_ptr<HttpConnectionPool> pool(new HttpConnectionPool(std::move(settings)));
    pool->Start();
    return pool;
}

HttpConnectionPool::HttpConnectionPool(HttpConnectionSettings settings)
    : settings_(std::move(settings)), work_(asio::make_work_guard(io_)) {}

HttpConnectionPool::~HttpConnectionPool() {
    if (thread_.joinable()) {
        if (IsIoThread())
            thread_.detach();
        else
            thread_.join();
    }
}

void HttpConnectionPool::Start() {
    // The thread keeps the pool alive while it runs, so that a handler disposed from the I/O
    // thread itself can let the thread finish on its own.
    auto self = shared_from_this();
    Winding();  // set up before the thread can use OpenSSL
    thread_ = std::thread([self]() mutable {
        self->threadId_ = std::this_thread::get_id();
        self->io_.run();
        // Nothing uses the TLS context after the loop. The pool's reference to it goes now, while
        // exit still waits for this thread, not with the pool's last reference, which may go on
        // any thread as the process exits and OpenSSL is torn down. (The connections, which
        // hold it too, went with the loop's work; only handlers that a loop stopped when stuck
        // never ran keep theirs.)
        self->tls_.reset();
        {
            std::lock_guard lock(self->stoppedMutex_);
            self->stopped_ = true;
            self->stoppedChanged_.notify_all();
        }
        // The loop ends only once the pool is disposed, which counted this thread as winding down.
        // The pool may end here; then this thread's OpenSSL state goes, while OpenSSL is still
        // there.
        self.reset();
        OPENSSL_thread_stop();
        auto& threads = Winding();
        std::lock_guard lock(threads.mutex);
        --threads.count;
        threads.ended.notify_all();
    });
}

asio::ssl::context& HttpConnectionPool::TlsContext() {
    if (!tls_) {
        tls_.emplace(asio::ssl::context::tls_client);
        SSL_CTX* native = tls_->native_handle();
        // The process's one copy of the system's certificates, so verifications take turns with
        // its other users. Reading the bundle anew for each handler took longer than a handshake.
        SSL_CTX_set1_cert_store(native, Security::SystemTrustStore::Current().get());
        SSL_CTX_set_cert_verify_callback(
            native, [](X509_STORE_CTX* context, void*) { return Security::SystemTrustStore::Verify(context); }, nullptr);
        tls_->set_verify_mode(asio::ssl::verify_peer);
        SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
        static const unsigned char alpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
        SSL_CTX_set_alpn_protos(native, alpn, sizeof(alpn));
    }
    return *tls_;
}

std::shared_ptr<HttpConnection> HttpConnectionPool::TakeIdle(const std::string& key) {
    auto found = idle_.find(key);
    if (found == idle_.end()) return nullptr;
    auto& connections = found->second;
    auto now = std::chrono::steady_clock::now();
    while (!connections.empty()) {
        auto connection = std::move(connections.back());
        connections.pop_back();
        bool fresh = settings_.PooledConnectionIdleTimeout == Runtime::TimeSpan::Infinite ||
                     now - connection->IdleSince() < settings_.PooledConnectionIdleTimeout.ToChrono();
        if (fresh && connection->IsReusable()) return connection;
        connection->Close();
    }
    return nullptr;
}

void HttpConnectionPool::ReturnIdle(std::shared_ptr<HttpConnection> connection) {
    if (disposed_) {
        connection->Close();
        return;
    }
    connection->MarkIdle();
    idle_[connection->PoolKey()].push_back(std::move(connection));
}

uint64_t HttpConnectionPool::Register(Abort abort) {
    uint64_t id = nextId_++;
    if (disposed_) {
        abort();
        return id;
    }
    active_.emplace(id, std::move(abort));
    return id;
}

void HttpConnectionPool::Unregister(uint64_t id) { active_.erase(id); }

void HttpConnectionPool::AbortAll() {
    auto active = std::move(active_);
    active_.clear();
    for (auto& [id, abort] : active) abort();
    for (auto& [key, connections] : idle_)
        for (auto& connection : connections) connection->Close();
    idle_.clear();
}

bool HttpConnectionPool::Post(std::function<void()> work) {
    std::lock_guard lock(postMutex_);
    if (disposed_) return false;
    asio::post(io_, std::move(work));
    return true;
}

void HttpConnectionPool::Dispose() {
    {
        std::lock_guard lock(postMutex_);
        if (disposed_.exchange(true)) return;
    }
    {
        // The thread winds down from here; exit waits for its end.
        auto& threads = Winding();
        std::lock_guard lock(threads.mutex);
        ++threads.count;
    }
    if (IsIoThread()) {
        AbortAll();
        work_.reset();
        return;
    }
    std::promise<void> aborted;
    asio::post(io_, [this, &aborted] {
        AbortAll();
        aborted.set_value();
    });
    aborted.get_future().wait();
    work_.reset();
    {
        std::unique_lock lock(stoppedMutex_);
        stoppedChanged_.wait_for(lock, kStopGrace, [&] { return stopped_; });
    }
    io_.stop();
    thread_.join();
}

}  // namespace Platform::Http
