#pragma once

// The signing identities of the tests: the build's test identity, whose authority the installer
// built for tests trusts, and identities that it must refuse. A test target that includes this
// defines QUILLNOTE_TEST_SIGNING_DIR and QUILLNOTE_SIGNING_FIXTURES_DIR and depends on
// support_signing_identities.

#include "platform/runtime/Files.h"
#include "platform/security/SecCodeSigner.h"
#include "platform/security/SecStaticCode.h"

#include <string>

namespace Quillnote::Testing {

enum class SigningIdentity {
    Test,        // the build's: the maker's team under the test authority
    OtherMaker,  // the maker's team under an authority of its own
    OtherTeam,   // another team under the test authority
    NotForCode,  // the maker's team under the test authority, for TLS servers only
};

inline std::string IdentityFile(SigningIdentity identity) {
    const std::string fixtures = QUILLNOTE_SIGNING_FIXTURES_DIR;
    switch (identity) {
        case SigningIdentity::Test: return std::string(QUILLNOTE_TEST_SIGNING_DIR) + "/identity.pem";
        case SigningIdentity::OtherMaker: return fixtures + "/other-maker/identity.pem";
        case SigningIdentity::OtherTeam: return fixtures + "/other-team/identity.pem";
        case SigningIdentity::NotForCode: return fixtures + "/not-for-code/identity.pem";
    }
    return {};
}

// The test authority's certificate: the anchor of the installer built for tests.
inline std::string TestAnchorFile() { return std::string(QUILLNOTE_TEST_SIGNING_DIR) + "/anchor.pem"; }

// Signs the bundle as codesign -f -s would; identifier "" takes its CFBundleIdentifier.
inline void SignBundle(const std::string& bundle, SigningIdentity identity = SigningIdentity::Test,
                       const std::string& identifier = {}) {
    Platform::Security::SecCodeSigner(Platform::Runtime::Files::ReadAllText(IdentityFile(identity)), identifier)
        .AddSignature(*Platform::Security::SecStaticCode::CreateWithPath(bundle));
}

}  // namespace Quillnote::Testing
