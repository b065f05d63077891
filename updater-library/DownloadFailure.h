#pragma once

#include <cstddef>
#include <exception>
#include <string>

namespace Quillnote::Updater {

// One base URL that failed in a download: the full URL tried there and the last error met.
// Immutable; equal to another failure with the same URL text and the very same error object.
class DownloadFailure {
public:
    DownloadFailure(std::string url, std::exception_ptr error);

    const std::string& Url() const { return url_; }
    const std::exception_ptr& Error() const { return error_; }

    // False for a null failure.
    bool Equals(const DownloadFailure* other) const;
    bool operator==(const DownloadFailure& other) const { return Equals(&other); }
    // Consistent with equality: the URL's hash and the error's identity.
    std::size_t GetHashCode() const;

    // "DownloadFailure { Url = <url>, Error = <the error's full text> }"
    std::string ToString() const;

private:
    std::string url_;
    std::exception_ptr error_;
};

}  // namespace Quillnote::Updater
