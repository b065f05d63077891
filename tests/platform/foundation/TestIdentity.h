#pragma once

#include "tests/support/TestCertificateAuthority.h"

#include <memory>

namespace Platform::Security {
class SecIdentity;
}

namespace Platform::Foundation::Testing {

// The identity (certificate with its key) of a certificate an authority issued.
std::shared_ptr<Security::SecIdentity> IdentityOf(const Quillnote::Testing::TestCertificateAuthority::Issued& issued);

}  // namespace Platform::Foundation::Testing
