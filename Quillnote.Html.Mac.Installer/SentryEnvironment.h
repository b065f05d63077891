#pragma once

#include <optional>
#include <string>

namespace Quillnote::Html::Mac {

// The error-report environment of a build: "development" for builds that carry no real
// version, none (the client's default) for released ones.
class SentryEnvironment {
public:
    static std::optional<std::string> Of(const std::optional<std::string>& informationalVersion);
    // The same for this build, from the version stamped into it.
    static std::optional<std::string> OfThisBuild();
    static std::string InformationalVersion();
    // Where reports go: the setting QUILLNOTE_SENTRY_DSN when it is set, else the built-in DSN.
    static std::string Dsn();
    static const char* const BuiltInDsn;
};

}  // namespace Quillnote::Html::Mac
