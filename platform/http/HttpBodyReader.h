#pragma once

#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/TaskState.h"

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace Platform::Http {

class HttpConnection;
class HttpConnectionPool;

// Receives one response body on the handler's I/O thread into a ring buffer, ahead of its
// reader, and hands it out to reads from any thread: a read is served at once from what has
// arrived and waits only when nothing has. A body with a Content-Length, or one that ends when
// the server closes, goes from the socket into the ring without another copy; a chunked body
// goes through the HTTP parser. Once the body has arrived whole the connection goes back to
// the pool (or is closed when it cannot be reused); a body abandoned early closes it.
class HttpBodyReader : public std::enable_shared_from_this<HttpBodyReader> {
public:
    using Parser = boost::beast::http::response_parser<boost::beast::http::buffer_body>;

    // On the I/O thread, right after the parser has read the response header.
    static std::shared_ptr<HttpBodyReader> Start(std::shared_ptr<HttpConnectionPool> pool,
                                                 std::shared_ptr<HttpConnection> connection,
                                                 std::unique_ptr<Parser> parser, bool keepAlive);
    HttpBodyReader(const HttpBodyReader&) = delete;
    HttpBodyReader& operator=(const HttpBodyReader&) = delete;

    // One reader at a time. 0 at the end of the body; a failure of the transfer is raised
    // once the bytes that arrived before it have been read. The token cancels a waiting read
    // (the body can still be read afterwards).
    Runtime::Task<int> ReadAsync(uint8_t* buffer, int count, Runtime::CancellationToken token);
    // The reader is done with the body: a waiting read fails, reception stops.
    void Close();

private:
    enum class Framing { Length, Chunked, UntilClose };

    struct PendingRead {
        uint8_t* buffer = nullptr;
        int count = 0;
        std::shared_ptr<Runtime::TaskState<int>> state;
        Runtime::CancellationTokenRegistration registration;
        uint64_t id = 0;
    };

    HttpBodyReader(std::shared_ptr<HttpConnectionPool> pool, std::shared_ptr<HttpConnection> connection,
                   std::unique_ptr<Parser> parser, bool keepAlive);

    // I/O thread.
    void Begin();
    void ReadMore();
    void OnRead(boost::system::error_code error, std::size_t count);
    void Complete();
    void Fail(std::exception_ptr error);
    void Abort();
    void Release(bool reuse);
    std::exception_ptr ErrorFrom(const boost::system::error_code& error) const;

    // Any thread.
    void Deliver(std::size_t count);
    void CancelPending(uint64_t id);
    int CopyOutLocked(uint8_t* buffer, int count);

    std::shared_ptr<HttpConnectionPool> pool_;
    bool keepAlive_;

    // Owned by the I/O thread.
    std::shared_ptr<HttpConnection> connection_;
    std::unique_ptr<Parser> parser_;
    Framing framing_ = Framing::Length;
    uint64_t remaining_ = 0;
    bool reading_ = false;
    uint64_t abortId_ = 0;

    // Shared with readers, under mutex_. The producer fills the free part of the ring outside
    // the lock; readers only touch the filled part.
    std::mutex mutex_;
    std::unique_ptr<uint8_t[]> ring_;
    std::size_t capacity_ = 0;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::size_t resumeThreshold_ = 1;
    bool producerPaused_ = false;
    bool complete_ = false;
    bool closed_ = false;
    std::exception_ptr error_;
    std::optional<PendingRead> pending_;
    uint64_t nextReadId_ = 0;
};

}  // namespace Platform::Http
