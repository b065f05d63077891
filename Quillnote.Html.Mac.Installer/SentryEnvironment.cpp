/*
 * Works out the error-report environment from the version stamped into this build, and where
 * reports go. The QUILLNOTE_SENTRY_DSN setting wins over the built-in DSN only when it is present
 * and non-empty.
 */
#include "Quillnote.Html.Mac.Installer/SentryEnvironment.h"

#include "Quillnote.Html.Mac.Installer/BuildVersion.h"
#include "platform/runtime/Environment.h"

namespace Quillnote::Html::Mac {

std::optional<std::string> SentryEnvironment::Of(const std::optional<std::string>& informationalVersion) {
    // A missing version, an empty one and "1.0.0" all give "development"; any other version gives
    // nullopt.
    if (!informationalVersion || informationalVersion->empty() || *informationalVersion == "1.0.0") {
        return std::string("development");
    }
    return std::nullopt;
}

std::string SentryEnvironment::InformationalVersion() { return kInstallerInformationalVersion; }

std::optional<std::string> SentryEnvironment::OfThisBuild() { return Of(InformationalVersion()); }

const char* const SentryEnvironment::BuiltInDsn =
    "https://5f0c3a1e9b7d42c68e1a0f4b2d9c7e31@o1000001.ingest.sentry.io/4507000000000001";

std::string SentryEnvironment::Dsn() {
    auto setting = Platform::Runtime::Environment::GetVariable("QUILLNOTE_SENTRY_DSN");
    return setting && !setting->empty() ? *setting : BuiltInDsn;
}

}  // namespace Quillnote::Html::Mac
