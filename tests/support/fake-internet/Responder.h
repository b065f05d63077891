#pragma once

#include "tests/support/fake-internet/EnvelopeStore.h"
#include "tests/support/fake-internet/FaultConfig.h"
#include "tests/support/fake-internet/Host.h"
#include "tests/support/fake-internet/Response.h"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <filesystem>

namespace Quillnote::Testing::FakeInternet {

// Decides the answer to one request: the host's own answer (a file, the stored envelope's
// id, the control page), then whatever the fault script changes about it.
class Responder {
public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;

    Responder(std::filesystem::path filesDir, FaultConfig& config, EnvelopeStore& envelopes);

    Response Answer(const Host& host, const Request& request);

    static std::string ReasonFor(unsigned status);

private:
    Response Download(const Host& host, const Request& request, const std::string& path) const;
    Response SentryIngest(const Request& request, const std::string& path, bool store);
    Response Captive(const Request& request, const std::string& path) const;
    static Response Plain(unsigned status, const std::string& text);
    std::filesystem::path FileFor(const Host& host, const std::string& path) const;

    std::filesystem::path filesDir_;
    FaultConfig& config_;
    EnvelopeStore& envelopes_;
};

} // namespace Quillnote::Testing::FakeInternet
