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

// FOLDER "/" NAME. Appended rather than joined with operator+, where GCC 12 at -O2 sees a false
// out-of-bounds copy once the folder is a literal.
inline std::string InFolder(const char* folder, const char* name) {
    std::string path = folder;
    path.append("/").append(name);
    return path;
}

inline std::string IdentityFile(SigningIdentity identity) {
    switch (identity) {
        case SigningIdentity::Test: return InFolder(QUILLNOTE_TEST_SIGNING_DIR, "identity.pem");
        case SigningIdentity::OtherMaker: return InFolder(QUILLNOTE_SIGNING_FIXTURES_DIR, "other-maker/identity.pem");
        case SigningIdentity::OtherTeam: return InFolder(QUILLNOTE_SIGNING_FIXTURES_DIR, "other-team/identity.pem");
        case SigningIdentity::NotForCode: return InFolder(QUILLNOTE_SIGNING_FIXTURES_DIR, "not-for-code/identity.pem");
    }
    return {};
}

// The test authority's certificate: the anchor of the installer built for tests.
inline std::string TestAnchorFile() { return InFolder(QUILLNOTE_TEST_SIGNING_DIR, "anchor.pem"); }

// Signs the bundle as codesign -f -s would; identifier "" takes its CFBundleIdentifier.
inline void SignBundle(const std::string& bundle, SigningIdentity identity = SigningIdentity::Test,
                       const std::string& identifier = {}) {
    Platform::Security::SecCodeSigner(Platform::Runtime::Files::ReadAllText(IdentityFile(identity)), identifier)
        .AddSignature(*Platform::Security::SecStaticCode::CreateWithPath(bundle));
}

}  // namespace Quillnote::Testing
