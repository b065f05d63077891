#pragma once

#include "tests/support/TestRequest.h"
#include "tests/support/TestResponse.h"
#include "tests/support/fake-internet/EnvelopeStore.h"
#include "tests/support/fake-internet/FaultConfig.h"
#include "tests/support/fake-internet/Host.h"

#include <filesystem>

namespace Quillnote::Testing::FakeInternet {

// Decides the answer to one request: the host's own answer (a file, the stored envelope's
// id, the control page), then whatever the fault script changes about it. Any thread.
class Responder {
public:
    Responder(std::filesystem::path filesDir, FaultConfig& config, EnvelopeStore& envelopes);

    TestResponse Answer(const Host& host, const TestRequest& request);

private:
    TestResponse Download(const Host& host, const TestRequest& request, const std::string& path) const;
    TestResponse SentryIngest(const TestRequest& request, const std::string& path, bool store);
    TestResponse Captive(const TestRequest& request, const std::string& path) const;
    static TestResponse Plain(int status, const std::string& text);
    std::filesystem::path FileFor(const Host& host, const std::string& path) const;

    std::filesystem::path filesDir_;
    FaultConfig& config_;
    EnvelopeStore& envelopes_;
};

} // namespace Quillnote::Testing::FakeInternet
