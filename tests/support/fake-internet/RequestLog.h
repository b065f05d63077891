#pragma once

#include <filesystem>
#include <string>

namespace Quillnote::Testing::FakeInternet {

// requests.log: one JSON object per line and request, appended with a single write so
// that a test reading the file while the server runs never sees half a line.
class RequestLog {
public:
    explicit RequestLog(const std::filesystem::path& file);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    void Record(const std::string& host, const std::string& scheme, const std::string& method,
                const std::string& target, unsigned status);

private:
    int fd_;
};

} // namespace Quillnote::Testing::FakeInternet
