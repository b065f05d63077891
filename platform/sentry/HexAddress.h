#pragma once

#include <cstdint>
#include <string>

namespace Platform::Sentry {

// Addresses as the service reads them: "0x" and lower-case hex digits.
class HexAddress {
public:
    HexAddress() = delete;

    static std::string Of(std::uintptr_t address);
    static std::string Of(const void* address) { return Of(reinterpret_cast<std::uintptr_t>(address)); }
};

}  // namespace Platform::Sentry
