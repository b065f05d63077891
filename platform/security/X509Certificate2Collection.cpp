/*
 * Appends the certificates of a general collection to a collection of full certificates, and fails
 * if any element is not a full certificate.
 */
#include "platform/security/X509Certificate2Collection.h"

#include "platform/security/X509CertificateCollection.h"

#include <vector>

namespace Platform::Security {

void X509Certificate2Collection::AddRange(const X509CertificateCollection& certificates) {
    std::vector<std::shared_ptr<X509Certificate2>> full;
    for (const auto& certificate : certificates) {
        auto cast = std::dynamic_pointer_cast<X509Certificate2>(certificate);
        if (!cast)
            throw Runtime::InvalidCastException(
                "Unable to cast a certificate of type 'X509Certificate' to type 'X509Certificate2'.");
        full.push_back(std::move(cast));
    }
    // The loop above casts every element before any is appended, so a cast failure leaves this
    // collection unchanged.
    for (auto& certificate : full) Add(std::move(certificate));
}

}  // namespace Platform::Security
