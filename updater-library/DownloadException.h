#pragma once

#include "platform/runtime/Exception.h"
#include "updater-library/DownloadFailure.h"

#include <memory>
#include <string>
#include <vector>

namespace Quillnote::Updater {

// Raised when no base URL delivered a download. Carries the failures in the order of the
// attempts (the downloader's own list, shared, never changed afterwards); the inner error is
// the first failure's. The message reads "Downloading <url> failed: <message>", followed by
// "; then <url>: <message>" for each further failure.
class DownloadException : public Platform::Runtime::Exception {
public:
    using FailureList = std::shared_ptr<const std::vector<DownloadFailure>>;

    // ArgumentException "No failures" for "failures" when the list is null or empty.
    explicit DownloadException(FailureList failures);

    const FailureList& Failures() const { return failures_; }
    std::string TypeName() const override { return "DownloadException"; }

private:
    static const FailureList& RequireFailures(const FailureList& failures);
    static std::string Describe(const std::vector<DownloadFailure>& failures);

    FailureList failures_;
};

}  // namespace Quillnote::Updater
