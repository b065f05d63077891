#pragma once

#include "tests/support/TestFaults.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Quillnote::Testing {

// What TestHttpServer answers to one request, and how (the faults). The status line and the
// headers are written as given (an empty reason gives "HTTP/1.1 599 " and nothing more); the
// server adds only the framing headers and "Connection: close" when it closes.
struct TestResponse : TestFaults {
    int Status = 200;
    std::string Reason = "OK";
    // The status line's first word; empty: "HTTP/1.1" ("HTTP/1.0" under Http10). Any other text
    // is written as given, as by a peer that does not speak HTTP.
    std::string Version;
    std::vector<std::pair<std::string, std::string>> Headers;
    // The body, in memory, or streamed from a file when BodyFile is set.
    std::shared_ptr<const std::string> Body = std::make_shared<const std::string>();
    std::string BodyFile;

    static TestResponse Ok(std::string body);
    static TestResponse WithStatus(int status, std::string reason);
    // The standard reason phrase of a status; "Unknown" for one without.
    static std::string StandardReason(int status);
};

}  // namespace Quillnote::Testing
