#include "tests/platform/security/SecurityTestSupport.h"

#include "platform/runtime/Environment.h"
#include "platform/security/SecCertificate.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Platform::Security::Testing {

std::vector<std::vector<std::uint8_t>> DerCertificates(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    std::vector<std::vector<std::uint8_t>> result;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        std::vector<std::uint8_t> der(static_cast<std::size_t>(i2d_X509(certificate, nullptr)));
        unsigned char* cursor = der.data();
        i2d_X509(certificate, &cursor);
        X509_free(certificate);
        result.push_back(std::move(der));
    }
    ERR_clear_error();  // the end of the text
    if (result.empty()) throw std::runtime_error("no PEM certificate in the text");
    return result;
}

std::vector<std::uint8_t> DerCertificate(const std::string& pem) { return DerCertificates(pem).front(); }

std::vector<std::shared_ptr<SecCertificate>> Chain(const std::string& pem) {
    std::vector<std::shared_ptr<SecCertificate>> chain;
    for (const auto& der : DerCertificates(pem)) chain.push_back(SecCertificate::CreateWithData(der));
    return chain;
}

TrustedAuthorities::TrustedAuthorities(const std::vector<std::string>& authorityPems) {
    std::filesystem::create_directory(folder_ / "certs");
    Runtime::Environment::SetVariable("SSL_CERT_DIR", folder_ / "certs");
    Trust(authorityPems);
}

void TrustedAuthorities::Trust(const std::vector<std::string>& authorityPems) {
    std::string path = folder_ / ("bundle-" + std::to_string(++generation_) + ".pem");
    std::ofstream bundle(path);
    for (const auto& pem : authorityPems) bundle << pem;
    bundle.close();
    Runtime::Environment::SetVariable("SSL_CERT_FILE", path);
}

}  // namespace Platform::Security::Testing
