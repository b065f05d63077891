/*
 * Factory and setters for the mutable dictionary: object values are stored, removed when null, or
 * wrapped from text.
 */
#include "platform/foundation/NSMutableDictionary.h"

#include "platform/foundation/NSString.h"

namespace Platform::Foundation {

std::shared_ptr<NSMutableDictionary> NSMutableDictionary::dictionary() { return std::make_shared<NSMutableDictionary>(); }

void NSMutableDictionary::setObject(Value value, const std::string& key) {
    // A null value never becomes an entry; it only removes any existing one.
    if (!value) {
        Remove(key);
        return;
    }
    Set(key, std::move(value));
}

void NSMutableDictionary::setObject(std::string text, const std::string& key) {
    // Each call wraps the text in a fresh NSString.
    Set(key, NSString::stringWithString(std::move(text)));
}

}  // namespace Platform::Foundation
