#pragma once

#include <string>

namespace Platform::Runtime {

// Named truth values of the process ("switches"): absent until something sets them. Readers
// look a switch up each time it applies, so a change takes effect at the next look.
// Thread-safe.
class AppContext {
public:
    AppContext() = delete;

    // True, with the value in isEnabled, when the switch has been set; false (isEnabled false)
    // when it is absent.
    static bool TryGetSwitch(const std::string& name, bool& isEnabled);
    // Absent counts as off.
    static bool IsSwitchEnabled(const std::string& name);
    static void SetSwitch(const std::string& name, bool isEnabled);
};

}  // namespace Platform::Runtime
