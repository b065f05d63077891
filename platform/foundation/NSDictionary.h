#pragma once

#include "platform/foundation/NSObject.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Foundation {

// Objects of any kind (NSString, NSNumber, NSArray, NSDictionary, NSData, NSDate, NSURL...)
// under text keys, compared exactly. Entries keep the order in which their keys were first
// added, so that iteration is the same on every run.
class NSDictionary : public NSObject {
public:
    using Value = std::shared_ptr<NSObject>;
    using Entry = std::pair<std::string, Value>;

    NSDictionary() = default;
    // A later entry with a key seen before replaces the earlier value.
    NSDictionary(std::initializer_list<Entry> entries);
    explicit NSDictionary(std::vector<Entry> entries);

    static std::shared_ptr<NSDictionary> dictionary();
    static std::shared_ptr<NSDictionary> dictionaryWithDictionary(const NSDictionary& other);

    std::size_t count() const { return entries_.size(); }
    // nullptr when the key is missing.
    Value objectForKey(const std::string& key) const;
    // The value as T, or nullptr when the key is missing or holds another kind.
    template <typename T>
    std::shared_ptr<T> objectForKey(const std::string& key) const {
        return std::dynamic_pointer_cast<T>(objectForKey(key));
    }
    // The text of an NSString value; none when missing or not text.
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::vector<std::string> allKeys() const;

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

protected:
    void Set(std::string key, Value value);
    bool Remove(const std::string& key);

private:
    std::vector<Entry> entries_;
};

}  // namespace Platform::Foundation
