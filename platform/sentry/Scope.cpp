#include "platform/sentry/Scope.h"

#include <algorithm>

namespace Platform::Sentry {

namespace {
template <typename Value>
void Upsert(std::vector<std::pair<std::string, Value>>& entries, const std::string& key, Value value) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == key; });
    if (it != entries.end()) {
        it->second = std::move(value);
    } else {
        entries.emplace_back(key, std::move(value));
    }
}
}  // namespace

Scope::Scope(std::size_t maxBreadcrumbs) : maxBreadcrumbs_(maxBreadcrumbs) {}

void Scope::SetTag(const std::string& key, std::string value) { Upsert(tags_, key, std::move(value)); }

void Scope::SetExtra(const std::string& key, std::string value) { Upsert(extras_, key, std::move(value)); }

void Scope::SetContext(const std::string& name, ContextEntries entries) { Upsert(contexts_, name, std::move(entries)); }

void Scope::AddBreadcrumb(std::string message, std::string category, SentryLevel level) {
    AddBreadcrumb(Breadcrumb{std::chrono::system_clock::now(), std::move(message), std::move(category), level});
}

void Scope::AddBreadcrumb(Breadcrumb breadcrumb) {
    if (maxBreadcrumbs_ == 0) return;
    while (breadcrumbs_.size() >= maxBreadcrumbs_) breadcrumbs_.pop_front();
    breadcrumbs_.push_back(std::move(breadcrumb));
}

}  // namespace Platform::Sentry
