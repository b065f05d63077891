/*
 * Gives one failed base URL value semantics: equality by URL text and by the very same error
 * object, with a hash built to agree with that equality.
 */
#include "updater-library/DownloadFailure.h"

#include "platform/runtime/Exception.h"

#include <functional>
#include <typeinfo>

namespace Quillnote::Updater {

namespace Errors = Platform::Runtime::Errors;

namespace {
// The address of the error object itself: what identity means for an error.
const void* Identity(const std::exception_ptr& error) {
    if (!error) return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Catching by reference yields the stored exception object. An error not derived from
        // std::exception hashes the same as no error.
        return &e;
    } catch (...) {
        return nullptr;
    }
}
}  // namespace

DownloadFailure::DownloadFailure(std::string url, std::exception_ptr error) : url_(std::move(url)), error_(std::move(error)) {}

bool DownloadFailure::Equals(const DownloadFailure* other) const {
    if (other == this) return true;
    // exception_ptr equality holds only when both refer to one exception object, not to two equal
    // ones.
    return other != nullptr && url_ == other->url_ && error_ == other->error_;
}

std::size_t DownloadFailure::GetHashCode() const {
    // Seeded with the type's hash, then each part is folded in with a factor of 31.
    std::size_t hash = typeid(DownloadFailure).hash_code();
    hash = hash * 31 + std::hash<std::string>()(url_);
    hash = hash * 31 + std::hash<const void*>()(Identity(error_));
    return hash;
}

std::string DownloadFailure::ToString() const {
    return "DownloadFailure { Url = " + url_ + ", Error = " + Errors::ToString(error_) + " }";
}

}  // namespace Quillnote::Updater
