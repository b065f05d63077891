/*
 * Keeps a dictionary as a vector of key-value pairs that is searched linearly, so lookups, inserts
 * and removals take time in proportion to the number of entries. Both constructors and any
 * subclass write through Set. Set replaces the value of a key already present in place and appends
 * a new key at the end, which is how first-insertion order survives later overwrites.
 */
#include "platform/foundation/NSDictionary.h"

#include "platform/foundation/NSString.h"

#include <algorithm>

namespace Platform::Foundation {

NSDictionary::NSDictionary(std::initializer_list<Entry> entries) {
    for (const auto& [key, value] : entries) Set(key, value);
}

NSDictionary::NSDictionary(std::vector<Entry> entries) {
    for (auto& [key, value] : entries) Set(std::move(key), std::move(value));
}

std::shared_ptr<NSDictionary> NSDictionary::dictionary() { return std::make_shared<NSDictionary>(); }

std::shared_ptr<NSDictionary> NSDictionary::dictionaryWithDictionary(const NSDictionary& other) {
    // Copies the entry vector. The values are shared pointers, so both dictionaries point at the
    // same value objects.
    return std::make_shared<NSDictionary>(other.entries_);
}

NSDictionary::Value NSDictionary::objectForKey(const std::string& key) const {
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
    return found == entries_.end() ? nullptr : found->second;
}

std::optional<std::string> NSDictionary::stringForKey(const std::string& key) const {
    // Goes through dynamic_pointer_cast, so a value of another kind gives none, just as a missing
    // key does.
    auto text = objectForKey<NSString>(key);
    if (!text) return std::nullopt;
    return text->string();
}

std::vector<std::string> NSDictionary::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const auto& entry : entries_) keys.push_back(entry.first);
    return keys;
}

void NSDictionary::Set(std::string key, Value value) {
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
    if (found != entries_.end()) {
        found->second = std::move(value);
    } else {
        entries_.emplace_back(std::move(key), std::move(value));
    }
}

bool NSDictionary::Remove(const std::string& key) {
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
    if (found == entries_.end()) return false;
    // Erasing shifts the later entries down, so the rest stay in insertion order.
    entries_.erase(found);
    return true;
}

}  // namespace Platform::Foundation
