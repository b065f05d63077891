#pragma once

#include "platform/http/HttpConnectionSettings.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Platform::Http {

class HttpConnection;

// The shared state of one socket handler: its I/O thread with the io_context, the idle
// connections by server, the TLS context, and the requests and bodies in progress (so that
// disposal can end them). Everything but Dispose and Post runs on the I/O thread.
class HttpConnectionPool : public std::enable_shared_from_this<HttpConnectionPool> {
public:
    // What disposal ends: a request being sent or a body being received.
    using Abort = std::function<void()>;

    static std::shared_ptr<HttpConnectionPool> Create(HttpConnectionSettings settings);
    ~HttpConnectionPool();
    HttpConnectionPool(const HttpConnectionPool&) = delete;
    HttpConnectionPool& operator=(const HttpConnectionPool&) = delete;

    boost::asio::io_context& Io() { return io_; }
    const HttpConnectionSettings& Settings() const { return settings_; }
    bool IsIoThread() const { return std::this_thread::get_id() == threadId_.load(); }

    // The client TLS context: the system's trusted certificates as the process has read them
    // (Security::SystemTrustStore: SSL_CERT_FILE and SSL_CERT_DIR are honoured), peer
    // verification on, TLS 1.2 at least. Made at the first call.
    boost::asio::ssl::context& TlsContext();

    // An idle connection to the server of the key that can carry another request, or null.
    std::shared_ptr<HttpConnection> TakeIdle(const std::string& key);
    // Keeps a connection whose last response was read completely for the next request.
    void ReturnIdle(std::shared_ptr<HttpConnection> connection);

    // Runs work on the I/O thread; false, and nothing run, once disposal has begun (work
    // accepted before that runs before disposal ends what is in progress).
    bool Post(std::function<void()> work);

    // Registers what disposal has to end; returns the id for Unregister.
    uint64_t Register(Abort abort);
    void Unregister(uint64_t id);

    // Ends every request and body in progress (requests: cancelled; bodies:
    // ObjectDisposedException), closes every connection and stops the I/O thread.
    void Dispose();

private:
    explicit HttpConnectionPool(HttpConnectionSettings settings);
    void Start();
    void AbortAll();

    HttpConnectionSettings settings_;
    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::optional<boost::asio::ssl::context> tls_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<HttpConnection>>> idle_;
    std::unordered_map<uint64_t, Abort> active_;
    uint64_t nextId_ = 1;
    std::atomic<bool> disposed_{false};
    std::mutex postMutex_;
    std::thread thread_;
    std::atomic<std::thread::id> threadId_;
    std::mutex stoppedMutex_;
    std::condition_variable stoppedChanged_;
    bool stopped_ = false;
};

}  // namespace Platform::Http
