/*
 * Keeps the process's switches in one map behind a mutex, created on first use and never freed, so
 * readers and writers on any thread see each set at once; setting a name again overwrites its
 * value.
 */
#include "platform/runtime/AppContext.h"

#include <map>
#include <mutex>

namespace Platform::Runtime {

namespace {

struct Switches {
    std::mutex mutex;
    std::map<std::string, bool, std::less<>> values;  // guarded by mutex
};

Switches& All() {
    static Switches* switches = new Switches();  // never destroyed: read until the process ends
    return *switches;
}

}  // namespace

bool AppContext::TryGetSwitch(const std::string& name, bool& isEnabled) {
    auto& switches = All();
    std::lock_guard lock(switches.mutex);
    auto found = switches.values.find(name);
    // Absent leaves isEnabled false, so callers that ignore the return value read absent as off.
    isEnabled = found != switches.values.end() && found->second;
    return found != switches.values.end();
}

bool AppContext::IsSwitchEnabled(const std::string& name) {
    bool enabled = false;
    return TryGetSwitch(name, enabled) && enabled;
}

void AppContext::SetSwitch(const std::string& name, bool isEnabled) {
    auto& switches = All();
    std::lock_guard lock(switches.mutex);
    switches.values[name] = isEnabled;
}

}  // namespace Platform::Runtime
