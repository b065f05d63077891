#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace Platform::Runtime {

// Function, file and line of code addresses, resolved with addr2line: one run per
// module for all of its addresses, with module-relative offsets so that
// position-independent executables and shared libraries resolve too.
class Symbolizer {
public:
    struct Symbol {
        std::string Function;  // empty when unknown
        std::string File;      // empty when unknown
        unsigned Line = 0;     // 0 when unknown
    };

    // Per address (return addresses, as a stack trace holds them), the functions at that
    // place: the innermost inlined call first, the function that holds the code last;
    // empty when unknown. Stops early, leaving the rest unknown, when stop() turns true
    // or the limit has passed.
    static std::vector<std::vector<Symbol>> Resolve(const std::vector<const void*>& addresses,
                                       const std::function<bool()>& stop = {},
                                       std::chrono::milliseconds limit = std::chrono::seconds(10));
};

}  // namespace Platform::Runtime
