#pragma once

#include "platform/http/ICredentials.h"
#include "platform/http/IWebProxy.h"

#include <memory>
#include <optional>
#include <string>

namespace Platform::Http::Testing {

// Names one proxy for every destination (none: direct), or bypasses every one. Its credentials,
// when it has a credential, give that one for any URI and type.
class FixedWebProxy : public IWebProxy {
public:
    explicit FixedWebProxy(std::optional<std::string> proxy, bool bypass = false,
                           std::optional<NetworkCredential> credential = std::nullopt)
        : proxy_(std::move(proxy)), bypass_(bypass) {
        if (credential) credentials_ = std::make_shared<Fixed>(std::move(*credential));
    }

    std::optional<Runtime::Uri> GetProxy(const Runtime::Uri&) override {
        if (!proxy_) return std::nullopt;
        return Runtime::Uri(*proxy_);
    }
    bool IsBypassed(const Runtime::Uri&) override { return bypass_; }
    std::shared_ptr<ICredentials> Credentials() const override { return credentials_; }

private:
    class Fixed : public ICredentials {
    public:
        explicit Fixed(NetworkCredential credential) : credential_(std::move(credential)) {}
        std::optional<NetworkCredential> GetCredential(const Runtime::Uri&, const std::string&) override {
            return credential_;
        }

    private:
        NetworkCredential credential_;
    };

    std::optional<std::string> proxy_;
    bool bypass_;
    std::shared_ptr<ICredentials> credentials_;
};

}  // namespace Platform::Http::Testing
