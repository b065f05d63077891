#pragma once

#include "platform/security/X509Certificate2.h"
#include "platform/security/X509Collection.h"

namespace Platform::Security {

class X509CertificateCollection;

// Full certificates (with their keys and extensions), in order.
class X509Certificate2Collection : public X509Collection<X509Certificate2> {
public:
    // Appends every certificate of the other collection, in its order. InvalidCastException,
    // with nothing appended, when one of them is not an X509Certificate2.
    void AddRange(const X509CertificateCollection& certificates);
};

}  // namespace Platform::Security
