#pragma once

#include "platform/sentry/Scope.h"
#include "platform/sentry/SentryLevel.h"

#include <functional>
#include <string>

namespace Quillnote::Html::Mac::Installer {

// Runs the named steps of a flow and records them in the error report, so that a report sent
// after a failure shows how far the flow came. Everything the flows put into the report scope
// (breadcrumbs of category "flow", contexts) goes through here.
class Step {
public:
    Step() = delete;

    // Records the step's breadcrumb, then runs the action; its errors propagate unchanged.
    static void Run(const std::string& name, const std::function<void()>& action);
    // Records the step's breadcrumb, then runs the action; an error of any kind is recorded as
    // the warning breadcrumb "Failed to run <name>: <message>" and goes no further.
    static void TryRun(const std::string& name, const std::function<void()>& action);

    // A breadcrumb of category "flow" outside any step ("No package found", "chown timed out").
    static void Breadcrumb(const std::string& message, Platform::Sentry::SentryLevel level);
    // Stores a context on the global report scope, replacing one of the same name.
    static void SetContext(const std::string& name, const Platform::Sentry::ContextEntries& values);
};

}  // namespace Quillnote::Html::Mac::Installer
