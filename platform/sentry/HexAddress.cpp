/*
 * Writes an address as "0x" and lower-case hex digits, without leading zeros.
 */
#include "platform/sentry/HexAddress.h"

#include <cstdio>

namespace Platform::Sentry {

std::string HexAddress::Of(std::uintptr_t address) {
    // Room for "0x", two digits per byte, and the terminator.
    char text[2 + 2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
}

}  // namespace Platform::Sentry
