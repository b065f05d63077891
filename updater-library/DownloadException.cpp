/*
 * Builds the exception thrown when every base URL failed. Its message joins each failure's URL and
 * error in attempt order, and its inner error is the first failure's.
 */
#include "updater-library/DownloadException.h"

namespace Quillnote::Updater {

namespace Errors = Platform::Runtime::Errors;

DownloadException::DownloadException(FailureList failures)
    // Arguments are evaluated in no fixed order: each checks the list itself.
    : Exception(Describe(*RequireFailures(failures)), RequireFailures(failures)->front().Error()),
      failures_(std::move(failures)) {}

const DownloadException::FailureList& DownloadException::RequireFailures(const FailureList& failures) {
    // Rejects a null pointer before it is dereferenced, and an empty list, which would have no
    // front() element.
    if (!failures || failures->empty()) throw Platform::Runtime::ArgumentException("No failures", "failures");
    return failures;
}

// Two failures at a and b give "Downloading a failed: m1; then b: m2".
std::string DownloadException::Describe(const std::vector<DownloadFailure>& failures) {
    std::string message = "Downloading " + failures.front().Url() + " failed: " + Errors::Message(failures.front().Error());
    for (std::size_t i = 1; i < failures.size(); ++i)
        message += "; then " + failures[i].Url() + ": " + Errors::Message(failures[i].Error());
    return message;
}

}  // namespace Quillnote::Updater
