#pragma once

#include "platform/security/X509Certificate.h"
#include "platform/security/X509Collection.h"

namespace Platform::Security {

// Certificates of any kind, in order: what a transport is configured with.
class X509CertificateCollection : public X509Collection<X509Certificate> {};

}  // namespace Platform::Security
