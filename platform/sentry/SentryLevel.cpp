#include "platform/sentry/SentryLevel.h"

namespace Platform::Sentry {

std::string_view ToString(SentryLevel level) {
    switch (level) {
        case SentryLevel::Debug: return "debug";
        case SentryLevel::Info: return "info";
        case SentryLevel::Warning: return "warning";
        case SentryLevel::Error: return "error";
        case SentryLevel::Fatal: return "fatal";
    }
    return "error";
}

}  // namespace Platform::Sentry
