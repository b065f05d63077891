/*
 * Adapts the body reader to the Stream interface. Reads check for disposal and a valid buffer,
 * then go to the reader; the synchronous Read waits on the asynchronous one with a default token.
 */
#include "platform/http/HttpResponseStream.h"

#include "platform/http/HttpBodyReader.h"

namespace Platform::Http {

using namespace Platform::Runtime;

HttpResponseStream::HttpResponseStream(std::shared_ptr<HttpBodyReader> reader) : reader_(std::move(reader)) {}

HttpResponseStream::~HttpResponseStream() { Dispose(); }

int HttpResponseStream::Read(uint8_t* buffer, int count) { return ReadAsync(buffer, count, {}).Get(); }

Task<int> HttpResponseStream::ReadAsync(uint8_t* buffer, int count, CancellationToken token) {
    ThrowIfDisposed();
    ValidateBuffer(buffer, count);
    return reader_->ReadAsync(buffer, count, token);
}

void HttpResponseStream::Dispose() {
    // A repeated call returns here; Stream::Dispose runs before the reader is closed.
    if (IsDisposed()) return;
    Stream::Dispose();
    reader_->Close();
}

}  // namespace Platform::Http
