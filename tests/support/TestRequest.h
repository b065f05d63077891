#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Quillnote::Testing {

// A request as TestHttpServer received it.
struct TestRequest {
    std::string Method;
    std::string Target;  // path and query, as sent
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;  // as sent
    // The body with its Content-Encoding (gzip, deflate, br) undone; the body as sent when it
    // has none, or when it does not decode.
    std::string DecodedBody;
    // The server's count of the connection it came on: 1 for the first.
    int Connection = 0;

    // The first value of the header (names compared ignoring case), or empty.
    std::string Header(const std::string& name) const;
};

}  // namespace Quillnote::Testing
