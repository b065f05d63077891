#pragma once

namespace Platform::Security {

// The forms a certificate can be exported in.
enum class X509ContentType {
    Cert = 1,    // the certificate alone, DER-encoded
    Pkcs12 = 3,  // PKCS#12: the certificate with its private key, under a passphrase
};

}  // namespace Platform::Security
