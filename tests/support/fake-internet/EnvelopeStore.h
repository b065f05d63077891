#pragma once

#include <filesystem>
#include <mutex>
#include <string>

namespace Quillnote::Testing::FakeInternet {

// The Sentry host's inbox: every envelope it accepted, decoded, as envelopes/NNNNNN.envelope
// (numbered in arrival order, continuing after what the folder already holds), and beside
// it NNNNNN.auth with the request's X-Sentry-Auth header. Both files are written under a
// hidden temporary name and renamed, the .auth file first, so an .envelope file is always
// whole and its .auth file already there. Any thread.
class EnvelopeStore {
public:
    explicit EnvelopeStore(std::filesystem::path dir);

    // Returns the number given to the envelope.
    unsigned Store(const std::string& envelope, const std::string& auth);

    // The envelope header's "event_id", or a fresh random id when it has none.
    static std::string EventIdOf(const std::string& envelope);

private:
    void WriteAtomically(const std::filesystem::path& path, const std::string& content) const;

    std::filesystem::path dir_;
    std::mutex mutex_;
    unsigned last_ = 0;  // guarded by mutex_
};

} // namespace Quillnote::Testing::FakeInternet
