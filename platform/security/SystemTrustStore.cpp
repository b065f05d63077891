#include "platform/security/SystemTrustStore.h"

#include "platform/runtime/Environment.h"
#include "platform/security/OpenSsl.h"
#include "platform/security/SecurityException.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace Platform::Security {

namespace {

using Location = std::pair<std::optional<std::string>, std::optional<std::string>>;

struct Cache {
    std::mutex Lock;
    Location Loaded;                   // guarded by Lock
    std::shared_ptr<X509_STORE> Store;  // guarded by Lock
};

// Never destroyed: the store would otherwise go at exit after OpenSSL's own clean-up, which is
// registered later when OpenSSL is first used after the first call here.
Cache& TheCache() {
    static Cache* cache = new Cache;
    return *cache;
}

std::mutex& VerificationLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::shared_ptr<X509_STORE> SystemTrustStore::Current() {
    Location location{Runtime::Environment::GetVariable(X509_get_default_cert_file_env()),
                      Runtime::Environment::GetVariable(X509_get_default_cert_dir_env())};
    Cache& cache = TheCache();
    std::lock_guard lock(cache.Lock);
    if (cache.Store && cache.Loaded == location) return cache.Store;
    std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
    if (!store || X509_STORE_set_default_paths(store.get()) != 1)
        throw SecurityException(errSecParam, "The system trust store cannot be read: " + OpenSsl::TakeErrors());
    // A missing bundle file or folder is no error here: the store is then empty and nothing
    // is trusted, as on a system without certificate authorities.
    OpenSsl::TakeErrors();
    cache.Store = store;
    cache.Loaded = std::move(location);
    return store;
}

int SystemTrustStore::Verify(X509_STORE_CTX* context) {
    std::lock_guard turn(VerificationLock());
    return X509_verify_cert(context);
}

}  // namespace Platform::Security
