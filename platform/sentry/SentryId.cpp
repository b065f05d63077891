#include "platform/sentry/SentryId.h"

#include <array>
#include <cstdint>
#include <random>

namespace Platform::Sentry {

namespace {
std::array<uint8_t, 16> RandomUuid() {
    thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    std::array<uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        uint64_t word = engine();
        for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return bytes;
}

std::string Hex(const std::array<uint8_t, 16>& bytes, bool dashed) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (dashed && (i == 4 || i == 6 || i == 8 || i == 10)) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}
}  // namespace

std::string SentryId::NewEventId() { return Hex(RandomUuid(), false); }

std::string SentryId::NewSessionId() { return Hex(RandomUuid(), true); }

}  // namespace Platform::Sentry
