#pragma once

#include "platform/sentry/Breadcrumb.h"
#include "platform/sentry/SentryLevel.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Sentry {

// The entries of one context, in order; a value may be none (sent as null).
using ContextEntries = std::vector<std::pair<std::string, std::optional<std::string>>>;

// What accompanies a report: tags, extras, contexts and breadcrumbs. A plain value:
// the client guards the shared one, and a capture's own callback works on a copy.
class Scope {
public:
    static constexpr std::size_t DefaultMaxBreadcrumbs = 100;

    explicit Scope(std::size_t maxBreadcrumbs = DefaultMaxBreadcrumbs);

    // Each replaces an entry of the same name in place, else appends.
    void SetTag(const std::string& key, std::string value);
    void SetExtra(const std::string& key, std::string value);
    void SetContext(const std::string& name, ContextEntries entries);

    // Stamped with the current time. Beyond the limit the oldest breadcrumb is dropped.
    void AddBreadcrumb(std::string message, std::string category = {}, SentryLevel level = SentryLevel::Info);
    void AddBreadcrumb(Breadcrumb breadcrumb);

    const std::vector<std::pair<std::string, std::string>>& Tags() const noexcept { return tags_; }
    const std::vector<std::pair<std::string, std::string>>& Extras() const noexcept { return extras_; }
    const std::vector<std::pair<std::string, ContextEntries>>& Contexts() const noexcept { return contexts_; }
    const std::deque<Breadcrumb>& Breadcrumbs() const noexcept { return breadcrumbs_; }

private:
    std::size_t maxBreadcrumbs_;
    std::vector<std::pair<std::string, std::string>> tags_;
    std::vector<std::pair<std::string, std::string>> extras_;
    std::vector<std::pair<std::string, ContextEntries>> contexts_;
    std::deque<Breadcrumb> breadcrumbs_;
};

using ScopeCallback = std::function<void(Scope&)>;

}  // namespace Platform::Sentry
