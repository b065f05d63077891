/*
 * Runs flow steps behind breadcrumbs of category "flow" and stores named contexts on the global
 * report scope, all through the Sentry SDK.
 */
#include "Quillnote.Html.Mac.Installer/Step.h"

#include "platform/runtime/Exception.h"
#include "platform/sentry/SentrySdk.h"

namespace Quillnote::Html::Mac::Installer {

using Platform::Sentry::SentryLevel;
using Platform::Sentry::SentrySdk;

namespace {
const std::string Category = "flow";
}

void Step::Run(const std::string& name, const std::function<void()>& action) {
    Breadcrumb(name, SentryLevel::Info);
    // The breadcrumb goes first, so a step that throws is still the last one recorded.
    action();
}

void Step::TryRun(const std::string& name, const std::function<void()>& action) {
    Breadcrumb(name, SentryLevel::Info);
    try {
        action();
    } catch (...) {
        // Because catch (...) takes every kind of exception, a failure here never stops the flow;
        // only this breadcrumb keeps its message.
        Breadcrumb("Failed to run " + name + ": " + Platform::Runtime::Errors::Message(std::current_exception()),
                   SentryLevel::Warning);
    }
}

void Step::Breadcrumb(const std::string& message, SentryLevel level) {
    SentrySdk::AddBreadcrumb(message, Category, level);
}

void Step::SetContext(const std::string& name, const Platform::Sentry::ContextEntries& values) {
    SentrySdk::ConfigureScope([&](Platform::Sentry::Scope& scope) { scope.SetContext(name, values); });
}

}  // namespace Quillnote::Html::Mac::Installer
