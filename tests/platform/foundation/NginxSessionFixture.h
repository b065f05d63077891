#pragma once

#include "tests/platform/foundation/RecordingDelegate.h"
#include "tests/platform/runtime/ScopedVariable.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestCertificateAuthority.h"

#include "platform/foundation/NSURLSessionConfiguration.h"

#include <gtest/gtest.h>

#include <memory>

namespace Platform::Foundation::Testing {

// A session with a recording delegate against a fresh nginx whose certificate authority the
// system trust store holds (SSL_CERT_FILE names it for the test).
class NginxSessionFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // nginx with other options than the default.
    void Restart(Quillnote::Testing::NginxServer::Options options);
    Quillnote::Testing::NginxServer::Options DefaultOptions() const;
    std::shared_ptr<NSURLSession> NewSession(std::shared_ptr<NSURLSessionConfiguration> configuration = nullptr);

    std::unique_ptr<Quillnote::Testing::TestCertificateAuthority> authority_;
    std::unique_ptr<Quillnote::Testing::NginxServer> nginx_;
    std::unique_ptr<ScopedVariable> trust_;
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::shared_ptr<NSURLSession> session_;
};

}  // namespace Platform::Foundation::Testing
