#pragma once

#include "platform/foundation/NSDictionary.h"

#include <memory>
#include <string>

namespace Platform::Foundation {

// A dictionary that can change. Not synchronised: one thread at a time.
class NSMutableDictionary : public NSDictionary {
public:
    using NSDictionary::NSDictionary;

    static std::shared_ptr<NSMutableDictionary> dictionary();

    // Replaces the value of a key already present (its place in the order stays); a null
    // value removes the key.
    void setObject(Value value, const std::string& key);
    // Shorthand for an NSString value.
    void setObject(std::string text, const std::string& key);
    void removeObjectForKey(const std::string& key) { Remove(key); }
};

}  // namespace Platform::Foundation
