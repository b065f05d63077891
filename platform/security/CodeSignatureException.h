#pragma once

#include "platform/runtime/Exception.h"

#include <cstdint>
#include <string>

namespace Platform::Security {

// Result codes of the layer, with the platform's numbers.
using OSStatus = std::int32_t;

// Result codes of code signing.
inline constexpr OSStatus errSecCSStaticCodeNotFound = -67068;  // no bundle at the path
inline constexpr OSStatus errSecCSUnsigned = -67062;            // no signature at all
inline constexpr OSStatus errSecCSSignatureFailed = -67061;     // the signature is unreadable or does not match
inline constexpr OSStatus errSecCSResourcesNotFound = -67056;   // a signature without its resource seal
inline constexpr OSStatus errSecCSResourcesInvalid = -67055;    // a resource seal that does not parse
inline constexpr OSStatus errSecCSBadResource = -67054;         // a file or link added, missing or changed
inline constexpr OSStatus errSecCSReqInvalid = -67052;          // a requirement that does not compile
inline constexpr OSStatus errSecCSReqFailed = -67050;           // the code does not satisfy the requirement

// A code signature that is missing, broken or does not satisfy a requirement. The message says
// which, in words for people ("a sealed file was modified: Contents/Info.plist").
class CodeSignatureException : public Runtime::Exception {
public:
    CodeSignatureException(OSStatus status, std::string message, std::exception_ptr inner = nullptr)
        : Runtime::Exception(std::move(message), std::move(inner)), status_(status) {}

    OSStatus Status() const noexcept { return status_; }
    std::string TypeName() const override { return "CodeSignatureException"; }

private:
    OSStatus status_;
};

}  // namespace Platform::Security
