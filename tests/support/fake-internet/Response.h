#pragma once

#include "tests/support/fake-internet/FaultRule.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace Quillnote::Testing::FakeInternet {

// One planned answer: status line, headers other than the framing ones, a body held in
// memory or streamed from a file, and the faults to apply while delivering it.
struct Response {
    unsigned status = 200;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::filesystem::path bodyFile;
    std::uint64_t bodyFileSize = 0;
    FaultRule delivery;

    std::uint64_t BodySize() const { return bodyFile.empty() ? body.size() : bodyFileSize; }
};

} // namespace Quillnote::Testing::FakeInternet
