#pragma once

#include "platform/http/HttpMessageHandler.h"
#include "platform/http/HttpResponseMessage.h"
#include "platform/runtime/Stopwatch.h"
#include "tests/platform/http/support/Await.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace Platform::Http::Testing {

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

// Polls until the condition holds or the limit passes; true when it held.
inline bool Eventually(const std::function<bool()>& condition,
                       Runtime::TimeSpan limit = Runtime::TimeSpan::FromSeconds(5)) {
    auto watch = Runtime::Stopwatch::StartNew();
    while (!condition()) {
        if (watch.Elapsed() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A body of the given size whose bytes differ from one position to the next.
inline std::string PatternBody(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return body;
}

// A port on 127.0.0.1 where nothing listens: one the system hands out, let go at once.
inline int RefusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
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
