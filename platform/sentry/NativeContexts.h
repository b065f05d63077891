#pragma once

#include <nlohmann/json.hpp>

namespace Platform::Sentry {

// The contexts a native SDK sends with every event on its own, each worked out once and kept
// for the life of the process (never destroyed: the sending thread may still build an event
// while the process exits).
class NativeContexts {
public:
    NativeContexts() = delete;

    // "name", "version" and "build" from the system's os-release (NAME, VERSION_ID, BUILD_ID;
    // the kernel's name when there is none), and "kernel_version".
    static const nlohmann::ordered_json& Os();
    // "arch", "memory_size" (bytes) and "processor_count" (online processors).
    static const nlohmann::ordered_json& Device();
    // "app_name", "app_version" and "app_build" from the main bundle's Info.plist
    // (CFBundleDisplayName or CFBundleName, CFBundleShortVersionString, CFBundleVersion; each left
    // out when missing), and "app_start_time".
    static const nlohmann::ordered_json& App();
};

}  // namespace Platform::Sentry
