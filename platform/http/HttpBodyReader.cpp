/*
 * Reads one HTTP response body from a pooled connection into a ring buffer on the I/O thread, and
 * hands it out to one reader at a time. Begin picks the framing from the parsed header. ReadMore
 * fills the free contiguous part of the ring, and OnRead delivers the bytes and decides whether
 * the body is done. Complete, Fail or Abort end the transfer, and Release returns the connection
 * to the pool or closes it. mutex_ guards the ring indices and reader state, while the connection,
 * parser and reading_ belong to the I/O thread.
 */
#include "platform/http/HttpBodyReader.h"

#include "platform/http/HttpConnection.h"
#include "platform/http/HttpConnectionPool.h"
#include "platform/http/SocketErrors.h"
#include "platform/runtime/Exception.h"

#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <cstring>

namespace Platform::Http {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace Platform::Runtime;

std::shared_ptr<HttpBodyReader> HttpBodyReader::Start(std::shared_ptr<HttpConnectionPool> pool,
                                                      std::shared_ptr<HttpConnection> connection,
                                                      std::unique_ptr<Parser> parser, bool keepAlive) {
    std::shared_ptr<HttpBodyReader> reader(
        new HttpBodyReader(std::move(pool), std::move(connection), std::move(parser), keepAlive));
    // Begin runs after construction because it needs weak_from_this and shared_from_this, which
    // cannot be used inside the constructor.
    reader->Begin();
    return reader;
}

HttpBodyReader::HttpBodyReader(std::shared_ptr<HttpConnectionPool> pool, std::shared_ptr<HttpConnection> connection,
                               std::unique_ptr<Parser> parser, bool keepAlive)
    : pool_(std::move(pool)), keepAlive_(keepAlive), connection_(std::move(connection)), parser_(std::move(parser)) {}

void HttpBodyReader::Begin() {
    std::weak_ptr<HttpBodyReader> weak = weak_from_this();
    // Lets the pool abort this body when the pool is disposed. The weak pointer keeps the pool's
    // registry from holding the reader alive.
    abortId_ = pool_->Register([weak] {
        if (auto self = weak.lock()) self->Abort();
    });
    // Registered during disposal: already ended.
    if (!connection_) return;
    // A response whose header already ends it, such as Content-Length: 0, completes without a
    // read. Because of this, capacity_ below is never zero.
    if (parser_->is_done()) {
        Complete();
        return;
    }
    // A configured size of 0 is raised to 1.
    std::size_t bufferSize = std::max<std::size_t>(pool_->Settings().ResponseBufferSize, 1);
    if (parser_->chunked()) {
        framing_ = Framing::Chunked;
        capacity_ = bufferSize;
    } else if (auto length = parser_->content_length()) {
        framing_ = Framing::Length;
        remaining_ = *length;
        // Example: Content-Length 100 with a 4096-byte buffer allocates 100 bytes, while
        // Content-Length 10000 allocates 4096.
        capacity_ = static_cast<std::size_t>(std::min<uint64_t>(remaining_, bufferSize));
    } else {
        framing_ = Framing::UntilClose;
        capacity_ = bufferSize;
    }
    ring_.reset(new uint8_t[capacity_]);
    // Example: capacity 4096 resumes a paused producer once 1024 bytes are free, and capacity 3
    // gives a threshold of 1.
    resumeThreshold_ = std::max<std::size_t>(1, capacity_ / 4);
    ReadMore();
}

void HttpBodyReader::ReadMore() {
    // Only one read is ever outstanding. Calls while reading_ is set, or after Release, do
    // nothing.
    if (!connection_ || reading_) return;
    uint8_t* region = nullptr;
    std::size_t space = 0;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || complete_ || error_) return;
        // tail is where the next byte goes, and space is the free run up to the ring's end, so a
        // wrapped free region is filled in two reads. Example: capacity 8, head 6 and size 1 give
        // tail 7 and space 1.
        std::size_t tail = (head_ + size_) % capacity_;
        space = std::min(capacity_ - size_, capacity_ - tail);
        if (space == 0) {
            // The ring is full, so the producer stops until ReadAsync frees resumeThreshold_ bytes
            // and posts ReadMore.
            producerPaused_ = true;
            return;
        }
        region = ring_.get() + tail;
    }
    // Never takes more than the body's remaining bytes from the connection.
    if (framing_ == Framing::Length) space = static_cast<std::size_t>(std::min<uint64_t>(space, remaining_));
    reading_ = true;
    auto self = shared_from_this();
    auto& buffered = connection_->Buffer();
    if (framing_ != Framing::Chunked && buffered.size() > 0) {
        // Bytes that arrived together with the header.
        std::size_t count = std::min(space, buffered.size());
        std::memcpy(region, buffered.data().data(), count);
        buffered.consume(count);
        // Posted rather than called directly, so that OnRead, which calls ReadMore again, does not
        // recurse. It also takes the same completion path as a socket read.
        asio::post(pool_->Io(), [self, count] { self->OnRead({}, count); });
        return;
    }
    if (framing_ == Framing::Chunked) {
        // The parser writes decoded chunk data straight into the ring region, and more tells it
        // the body may go on. The parser counts body.size down as it fills, so space minus what is
        // left is the number of bytes delivered.
        auto& body = parser_->get().body();
        body.data = region;
        body.size = space;
        body.more = true;
        connection_->Visit([&](auto& stream) {
            http::async_read_some(stream, connection_->Buffer(), *parser_,
                                  [self, space](boost::system::error_code error, std::size_t) {
                                      self->OnRead(error, space - self->parser_->get().body().size);
                                  });
        });
        return;
    }
    // Length and UntilClose bodies go from the socket straight into the ring, bypassing the
    // parser.
    connection_->Visit([&](auto& stream) {
        stream.async_read_some(asio::buffer(region, space), [self](boost::system::error_code error, std::size_t count) {
            self->OnRead(error, count);
        });
    });
}

void HttpBodyReader::OnRead(boost::system::error_code error, std::size_t count) {
    // Cleared first so that Release can finish its work instead of only closing the connection.
    reading_ = false;
    bool stopped = false;
    {
        std::lock_guard lock(mutex_);
        stopped = closed_ || complete_ || error_;
    }
    if (stopped) {
        // Closed by its reader or by disposal while the read was under way.
        Release(false);
        return;
    }
    if (count > 0) {
        if (framing_ == Framing::Length) remaining_ -= count;
        Deliver(count);
    }
    // need_buffer only means the parser filled the region it was given. It is not a failure.
    if (error == http::error::need_buffer) error = {};
    bool done = (framing_ == Framing::Length && remaining_ == 0) || (framing_ == Framing::Chunked && parser_->is_done());
    if (!done && error) {
        bool endOfStream = error == asio::error::eof || error == asio::ssl::error::stream_truncated;
        // For UntilClose, eof or a truncated TLS close is the normal end of the body. Any other
        // error, or an end of stream on a framed body, fails the transfer.
        if (framing_ != Framing::UntilClose || !endOfStream) {
            Fail(ErrorFrom(error));
            return;
        }
        done = true;
    }
    if (done) {
        Complete();
        return;
    }
    ReadMore();
}

std::exception_ptr HttpBodyReader::ErrorFrom(const boost::system::error_code& error) const {
    bool ended = error == asio::error::eof || error == asio::ssl::error::stream_truncated ||
                 error == http::error::partial_message || error == http::error::end_of_stream;
    if (ended) {
        if (framing_ == Framing::Length)
            return std::make_exception_ptr(IOException("The response ended prematurely, with at least " +
                                                       std::to_string(remaining_) + " additional bytes expected."));
        return std::make_exception_ptr(IOException("The response ended prematurely."));
    }
    // Errors in Beast's HTTP category, such as a bad chunk, mean the body's encoding was invalid.
    if (error.category() == http::make_error_code(http::error::bad_chunk).category())
        return std::make_exception_ptr(IOException("The server sent an invalid response body: " + error.message() + "."));
    return std::make_exception_ptr(IOException("Unable to read data from the transport connection: " + error.message() + ".",
                                               SocketErrors::ToSocketException(error)));
}

void HttpBodyReader::Deliver(std::size_t count) {
    std::optional<PendingRead> taken;
    int copied = 0;
    {
        std::lock_guard lock(mutex_);
        size_ += count;
        // A waiting read is filled from the new bytes under the lock. Its task completes after the
        // lock is dropped, so continuations never run while mutex_ is held.
        if (pending_) {
            copied = CopyOutLocked(pending_->buffer, pending_->count);
            taken.swap(pending_);
        }
    }
    if (taken) {
        taken->registration.Dispose();
        taken->state->TrySetResult(copied);
    }
}

void HttpBodyReader::Complete() {
    std::optional<PendingRead> taken;
    {
        std::lock_guard lock(mutex_);
        complete_ = true;
        // The waiting read gets 0, the end of the body.
        if (pending_ && size_ == 0) taken.swap(pending_);
    }
    if (taken) {
        taken->registration.Dispose();
        taken->state->TrySetResult(0);
    }
    // The connection is reused only when keep-alive was agreed and no bytes beyond the body remain
    // buffered, since leftover bytes would be parsed as the next response.
    Release(keepAlive_ && connection_ && connection_->Buffer().size() == 0);
}

void HttpBodyReader::Fail(std::exception_ptr error) {
    std::optional<PendingRead> taken;
    std::exception_ptr stored;
    {
        std::lock_guard lock(mutex_);
        // The first error wins, and a later failure keeps it.
        if (!error_) error_ = std::move(error);
        stored = error_;
        taken.swap(pending_);
    }
    if (taken) {
        taken->registration.Dispose();
        taken->state->TrySetException(stored);
    }
    Release(false);
}

void HttpBodyReader::Abort() {
    bool receiving = false;
    {
        std::lock_guard lock(mutex_);
        receiving = !complete_ && !error_ && !closed_;
    }
    // Pool disposal in the middle of a body fails the reader. After the body has ended, it only
    // frees the connection.
    if (receiving)
        Fail(std::make_exception_ptr(ObjectDisposedException("SocketsHttpHandler")));
    else
        Release(false);
}

void HttpBodyReader::Release(bool reuse) {
    if (!connection_) return;
    if (reading_) {
        // The read under way ends with operation_aborted and releases the rest.
        connection_->Close();
        return;
    }
    // Unregistered before the connection goes back, so the pool's abort can no longer reach this
    // reader.
    pool_->Unregister(abortId_);
    if (reuse)
        pool_->ReturnIdle(std::move(connection_));
    else
        connection_->Close();
    // With connection_ cleared, later calls to Release and ReadMore return at once.
    connection_.reset();
    parser_.reset();
}

Task<int> HttpBodyReader::ReadAsync(uint8_t* buffer, int count, CancellationToken token) {
    if (count == 0) return Task<int>::FromResult(0);
    if (token.IsCancellationRequested()) return Task<int>::FromCanceled();
    std::unique_lock lock(mutex_);
    // Buffered bytes are served even after an error or completion, so a failure is raised only
    // once the earlier bytes have been read.
    if (size_ > 0) {
        int copied = CopyOutLocked(buffer, count);
        // Example: with capacity 4096 and threshold 1024, reading 1024 bytes from a full ring
        // resumes the producer.
        bool resume = producerPaused_ && capacity_ - size_ >= resumeThreshold_;
        if (resume) producerPaused_ = false;
        lock.unlock();
        if (resume) {
            auto self = shared_from_this();
            // Posted so that ReadMore runs on the I/O thread that owns the connection.
            pool_->Post([self] { self->ReadMore(); });
        }
        return Task<int>::FromResult(copied);
    }
    if (error_) return Task<int>::FromException(error_);
    if (complete_) return Task<int>::FromResult(0);
    if (closed_) return Task<int>::FromException(std::make_exception_ptr(ObjectDisposedException("HttpResponseStream")));
    // Thrown synchronously, unlike the other failures, which come back as tasks.
    if (pending_) throw InvalidOperationException("The stream does not support concurrent read operations.");
    auto state = std::make_shared<TaskState<int>>(true);
    uint64_t id = ++nextReadId_;
    pending_.emplace();
    pending_->buffer = buffer;
    pending_->count = count;
    pending_->state = state;
    pending_->id = id;
    lock.unlock();
    // Registered outside the lock because the callback may run at once on this thread, and
    // CancelPending takes mutex_.
    if (token.CanBeCanceled()) {
        std::weak_ptr<HttpBodyReader> weak = weak_from_this();
        auto registration = token.Register([weak, id] {
            if (auto self = weak.lock()) self->CancelPending(id);
        });
        lock.lock();
        // The read may have completed or been cancelled in the meantime. In that case the
        // registration is disposed instead of stored.
        if (pending_ && pending_->id == id) {
            pending_->registration = std::move(registration);
        } else {
            lock.unlock();
            registration.Dispose();
        }
    }
    return Task<int>(state);
}

void HttpBodyReader::CancelPending(uint64_t id) {
    std::optional<PendingRead> taken;
    {
        std::lock_guard lock(mutex_);
        // The id check makes a late cancellation of a finished read do nothing, even when a newer
        // read is pending.
        if (pending_ && pending_->id == id) taken.swap(pending_);
    }
    if (taken) taken->state->TrySetCanceled(std::make_exception_ptr(TaskCanceledException("The operation was canceled.")));
}

void HttpBodyReader::Close() {
    std::optional<PendingRead> taken;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        taken.swap(pending_);
    }
    if (taken) {
        taken->registration.Dispose();
        taken->state->TrySetException(std::make_exception_ptr(ObjectDisposedException("HttpResponseStream")));
    }
    auto self = shared_from_this();
    // Release is posted to the I/O thread, which owns connection_ and reading_.
    pool_->Post([self] { self->Release(false); });
}

int HttpBodyReader::CopyOutLocked(uint8_t* buffer, int count) {
    std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(count), size_);
    // Copies in up to two pieces when the filled part wraps. Example: capacity 8, head 6, size 4
    // and count 5 copy 2 bytes from positions 6 and 7, then 2 bytes from positions 0 and 1, and
    // head becomes 2.
    std::size_t first = std::min(wanted, capacity_ - head_);
    std::memcpy(buffer, ring_.get() + head_, first);
    if (wanted > first) std::memcpy(buffer + first, ring_.get(), wanted - first);
    head_ = (head_ + wanted) % capacity_;
    size_ -= wanted;
    return static_cast<int>(wanted);
}

}  // namespace Platform::Http
