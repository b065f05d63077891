#pragma once

#include "tests/support/TestFaults.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Quillnote::Testing::FakeInternet {

// What a test asks one host to do to one path: a different answer, and faults in how the
// answer is delivered. Unknown keys are refused so that a typo fails loudly.
struct FaultRule {
    std::optional<unsigned> status;
    std::optional<std::string> reason;
    std::optional<std::string> bodyFile;
    std::optional<std::string> body;
    std::vector<std::pair<std::string, std::string>> headers;
    TestFaults faults;
    std::optional<std::uint64_t> times;

    static FaultRule FromJson(const nlohmann::json& rule);
};

} // namespace Quillnote::Testing::FakeInternet
