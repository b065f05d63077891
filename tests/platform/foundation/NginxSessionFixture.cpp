/*
 * Runs each test against a fresh nginx server whose certificate comes from a per-test authority,
 * with SSL_CERT_FILE naming a bundle that holds that authority, and gives the test a session on
 * the shared recording delegate; TearDown expects the delegate to have seen no broken promises.
 */
#include "tests/platform/foundation/NginxSessionFixture.h"

#include <fstream>

namespace Platform::Foundation::Testing {

using Quillnote::Testing::NginxServer;
using Quillnote::Testing::PeerProcess;

NginxServer::Options NginxSessionFixture::DefaultOptions() const { return NginxServer::Options::IssuedBy(*authority_); }

void NginxSessionFixture::SetUp() {
    if (!PeerProcess::Installed("nginx")) GTEST_SKIP() << "nginx is not installed (scripts/install-deps.sh)";
    // The authority must exist before DefaultOptions is called, since that dereferences
    // authority_.
    authority_ = std::make_unique<Quillnote::Testing::TestCertificateAuthority>("Quillnote URL Loading Test CA");
    Restart(DefaultOptions());
    session_ = NewSession();
}

void NginxSessionFixture::Restart(NginxServer::Options options) {
    nginx_.reset();
    nginx_ = std::make_unique<NginxServer>(std::move(options));
    auto bundle = nginx_->Folder() / "trusted-authorities.pem";
    std::ofstream(bundle) << authority_->CertificatePem();
    // The previous variable is destroyed before the next is made, so the two never exist together.
    trust_.reset();
    trust_ = std::make_unique<ScopedVariable>("SSL_CERT_FILE", bundle.string());
}

std::shared_ptr<NSURLSession> NginxSessionFixture::NewSession(std::shared_ptr<NSURLSessionConfiguration> configuration) {
    if (!configuration) configuration = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    return NSURLSession::sessionWithConfiguration(configuration, delegate_);
}

void NginxSessionFixture::TearDown() {
    if (session_) session_->invalidateAndCancel();
    if (delegate_) {
        EXPECT_EQ(delegate_->Violations(), "");
    }
    session_.reset();
    nginx_.reset();
    trust_.reset();
}

}  // namespace Platform::Foundation::Testing
