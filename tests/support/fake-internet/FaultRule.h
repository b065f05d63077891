#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Quillnote::Testing::FakeInternet {

// What a test asks one host to do to one path: a different answer, and faults in how the
// answer is delivered. Unknown keys are refused so that a typo fails loudly.
struct FaultRule {
    enum class Framing { Length, Close, Chunked };

    std::optional<unsigned> status;
    std::optional<std::string> reason;
    std::optional<std::string> bodyFile;
    std::optional<std::string> body;
    std::vector<std::pair<std::string, std::string>> headers;
    Framing framing = Framing::Length;
    bool http10 = false;
    std::chrono::milliseconds stallBeforeHeaders{0};
    std::optional<std::uint64_t> stallAfterBytes;
    std::chrono::milliseconds stall{0};
    std::optional<std::uint64_t> dropAfterBytes;
    std::uint64_t bytesPerSecond = 0;
    std::optional<std::uint64_t> times;

    static FaultRule FromJson(const nlohmann::json& rule);
};

} // namespace Quillnote::Testing::FakeInternet
