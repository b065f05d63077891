/*
 * Keeps a process-wide map between C++ types and registered class names, in both directions, under
 * one mutex. RegisterClass adds a pair; ClassNamed looks up by name, ClassNameOf by an object's
 * dynamic type.
 */
#include "platform/foundation/ObjCRuntime.h"

#include "platform/foundation/NSObject.h"
#include "platform/runtime/Exception.h"

#include <map>
#include <mutex>

namespace Platform::Foundation {

namespace {
// byName and byType always hold the same pairs, one keyed each way, so a name and a type each
// belong to one pair.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::pair<std::type_index, std::string>> byName;  // guarded by mutex
    std::map<std::type_index, std::string> byType;                          // guarded by mutex
};

Registry& TheRegistry() {
    // Made on first use, so registering from any thread, even during static initialisation, finds
    // it ready.
    static Registry registry;
    return registry;
}
}  // namespace

void ObjCRuntime::Register(std::type_index type, const std::string& name, const std::string& superclassName) {
    if (name.empty()) throw Runtime::MissingArgumentException("name");
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto named = registry.byName.find(name);
    auto typed = registry.byType.find(type);
    if (named != registry.byName.end() || typed != registry.byType.end()) {
        // A repeat with the same name and type returns, keeping the first superclass name even if
        // this call passes another.
        if (named != registry.byName.end() && named->second.first == type) return;
        // For example, "Delegate" for type A then "Delegate" for B, or A again under "Other", both
        // reach this throw.
        throw Runtime::InvalidOperationException("The class name " + name + " is registered already.");
    }
    registry.byName.emplace(name, std::make_pair(type, superclassName));
    registry.byType.emplace(type, name);
}

std::optional<ObjCRuntime::ClassInfo> ObjCRuntime::ClassNamed(const std::string& name) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto found = registry.byName.find(name);
    if (found == registry.byName.end()) return std::nullopt;
    return ClassInfo{name, found->second.second};
}

std::optional<std::string> ObjCRuntime::ClassNameOf(const NSObject& object) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // typeid on the object gives its most derived type, so a subclass of a registered class that
    // is not itself registered finds none.
    auto found = registry.byType.find(std::type_index(typeid(object)));
    if (found == registry.byType.end()) return std::nullopt;
    return found->second;
}

}  // namespace Platform::Foundation
