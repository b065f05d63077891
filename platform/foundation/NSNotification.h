/*
 * A named notification carrying one object, possibly null. Both are fixed at construction and read
 * through const accessors.
 */
#pragma once

#include "platform/foundation/NSObject.h"

#include <memory>
#include <string>

namespace Platform::Foundation {

class NSNotification : public NSObject {
public:
    NSNotification(std::string name, std::shared_ptr<NSObject> object)
        : name_(std::move(name)), object_(std::move(object)) {}

    const std::string& name() const { return name_; }
    const std::shared_ptr<NSObject>& object() const { return object_; }

private:
    std::string name_;
    std::shared_ptr<NSObject> object_;
};

}  // namespace Platform::Foundation
