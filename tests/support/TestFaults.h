#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace Quillnote::Testing {

// How TestHttpServer delivers an answer: its framing, and the faults a peer on the network
// shows (silence, stalls, drops, slowness). The default is a prompt, well-formed answer.
struct TestFaults {
    enum class BodyFraming {
        Length,          // Content-Length (unless the headers name one themselves)
        CloseDelimited,  // no length: the body ends when the connection closes
        Chunked,         // Transfer-Encoding: chunked (a length-less body under Http10)
        None,            // neither, the connection kept: for answers without a body (204, 304)
    };

    BodyFraming Framing = BodyFraming::Length;
    // An "HTTP/1.0" status line; the connection closes after the answer.
    bool Http10 = false;
    // Say "Connection: close" and close once the answer is written.
    bool Close = false;
    // Close once the answer is written, without saying so.
    bool CloseQuietly = false;
    // Wait before the status line; negative: never answer (the connection stays open).
    std::chrono::milliseconds DelayBeforeHeaders{0};
    // Go silent after this many body bytes, for StallFor (negative: for ever, the connection
    // open). Nothing at or past the body's end.
    std::optional<std::uint64_t> StallAfter;
    std::chrono::milliseconds StallFor{-1};
    // Close the connection after this many body bytes, unfinished (TLS without close_notify).
    // Nothing at or past the body's end.
    std::optional<std::uint64_t> DropAfter;
    // Pace the body at this rate; 0: as fast as it goes.
    std::uint64_t BytesPerSecond = 0;
    // The largest piece of body written at once.
    std::size_t WriteSize = 64 * 1024;
};

}  // namespace Quillnote::Testing
