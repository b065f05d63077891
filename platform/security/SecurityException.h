#pragma once

#include "platform/runtime/Exception.h"

#include <cstdint>

namespace Platform::Security {

// Result codes of the security layer, with the platform's numbers.
using OSStatus = std::int32_t;
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecAuthFailed = -25293;  // a wrong passphrase
inline constexpr OSStatus errSecDecode = -26275;      // data that does not decode

// A failure of the security layer, carrying its result code.
class SecurityException : public Runtime::Exception {
public:
    SecurityException(OSStatus status, std::string message)
        : Runtime::Exception(std::move(message)), status_(status) {}

    OSStatus Status() const noexcept { return status_; }
    std::string TypeName() const override { return "SecurityException"; }

private:
    OSStatus status_;
};

}  // namespace Platform::Security
