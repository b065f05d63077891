#pragma once

#include <memory>
#include <optional>
#include <string>
#include <typeindex>

namespace Platform::Foundation {

class NSObject;

// The program's classes as the platform knows them: a class that the layer calls into (a
// session delegate, a body stream) is registered under a name, with the name of its
// superclass, as an Objective-C class would be. The layer reaches the program's object
// directly (the platform object is the program's object); the registry gives it its name.
class ObjCRuntime {
public:
    ObjCRuntime() = delete;

    struct ClassInfo {
        std::string name;
        std::string superclassName;
    };

    // InvalidOperationException when the name is registered for another type, or the type
    // under another name. Registering the same pair again does nothing.
    template <typename T>
    static void RegisterClass(const std::string& name, const std::string& superclassName) {
        Register(std::type_index(typeid(T)), name, superclassName);
    }

    static std::optional<ClassInfo> ClassNamed(const std::string& name);
    // The registered name of the object's class; none for a class never registered.
    static std::optional<std::string> ClassNameOf(const NSObject& object);

private:
    static void Register(std::type_index type, const std::string& name, const std::string& superclassName);
};

}  // namespace Platform::Foundation
