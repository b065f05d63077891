#pragma once

#include "platform/http/HttpMessageHandler.h"
#include "platform/http/HttpResponseMessage.h"
#include "tests/support/Eventually.h"

#include <functional>
#include <memory>
#include <string>

namespace Platform::Http::Testing {

using Quillnote::Testing::Await;
using Quillnote::Testing::Eventually;

inline std::shared_ptr<HttpResponseMessage> Send(HttpMessageHandler& handler, const HttpMethod& method,
                                                 const std::string& url, Runtime::CancellationToken token = {}) {
    return Await(handler.SendAsync(std::make_shared<HttpRequestMessage>(method, url), token));
}

// The whole body, read in reads of 8192 bytes.
inline std::string ReadBody(HttpResponseMessage& response) {
    auto stream = Await(response.Content()->ReadAsStreamAsync());
    std::string body;
    uint8_t buffer[8192];
    for (int count; (count = Await(stream->ReadAsync(buffer, sizeof buffer, {}))) > 0;)
        body.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
    return body;
}

// A body of the given size whose bytes differ from one position to the next.
inline std::string PatternBody(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return body;
}

// The error a call raised, for checks on its type, message and inner errors.
inline std::exception_ptr ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace Platform::Http::Testing
