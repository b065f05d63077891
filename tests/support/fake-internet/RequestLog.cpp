/*
 * Appends one JSON line per request, with host, scheme, method, target and status, to a file
 * opened once for the log's lifetime.
 */
#include "tests/support/fake-internet/RequestLog.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace Quillnote::Testing::FakeInternet {

RequestLog::RequestLog(const std::filesystem::path& file)
    : fd_(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("opening " + file.string() + ": " + std::strerror(errno));
}

RequestLog::~RequestLog() { ::close(fd_); }

void RequestLog::Record(const std::string& host, const std::string& scheme, const std::string& method,
                        const std::string& target, unsigned status) {
    nlohmann::json line{{"host", host}, {"scheme", scheme}, {"method", method},
                        {"target", target}, {"status", status}};
    // Invalid UTF-8 in the target is replaced instead of making dump throw.
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (::write(fd_, text.data(), text.size()) < 0) {
        // A lost log line must not take the server down; the test will notice the gap.
    }
}

} // namespace Quillnote::Testing::FakeInternet
