#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Platform::Sentry {

// How this client names itself to the service.
class SdkInfo {
public:
    static constexpr const char* Name = "sentry.native.quillnote";
    static constexpr const char* Version = "1.0.0";

    // "name/version", the sentry_client of the auth header and the User-Agent. Appended step by
    // step: GCC 12 warns wrongly (-Warray-bounds) about a literal + "/" + literal.
    static std::string ClientName() {
        std::string name = Name;
        name += '/';
        name += Version;
        return name;
    }

    // The event's "sdk": name, version, and the packages the client is built from ("packages":
    // the Debian packages of the libraries it links, each with the version its headers declare).
    static nlohmann::ordered_json EventSdk();
};

}  // namespace Platform::Sentry
