/*
 * Builds the os, device and app contexts from uname, os-release read through GLib, sysconf and the
 * main bundle's Info.plist. Each getter fills its JSON object once, on first call, in a lambda run
 * by a function-local static, and hands back the same heap object on every later call. Values that
 * cannot be read are left out, except the app's start time, which is always set.
 */
#include "platform/sentry/NativeContexts.h"

#include "platform/foundation/NSBundle.h"
#include "platform/sentry/Iso8601.h"

#include <glib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace Platform::Sentry {

namespace {
// Taken while the program's static objects are made, before main: when the application started,
// as far as it can tell.
const std::chrono::system_clock::time_point ProcessStart = std::chrono::system_clock::now();

// Empty when uname fails, so each caller leaves out the fields that need it.
std::optional<utsname> Uname() {
    utsname names{};
    if (uname(&names) != 0) return std::nullopt;
    return names;
}

std::optional<std::string> OsRelease(const char* key) {
    // g_get_os_info hands back a new string or null; the unique_ptr frees it with g_free on every
    // path.
    std::unique_ptr<gchar, decltype(&g_free)> value(g_get_os_info(key), &g_free);
    // An empty value counts as missing.
    if (!value || !*value) return std::nullopt;
    return std::string(value.get());
}
}  // namespace

const nlohmann::ordered_json& NativeContexts::Os() {
    static const auto* context = new nlohmann::ordered_json([] {
        nlohmann::ordered_json os = nlohmann::ordered_json::object();
        const std::optional<utsname> names = Uname();
        if (auto name = OsRelease(G_OS_INFO_KEY_NAME)) {
            os["name"] = *name;
        } else {
            // os-release NAME first, then the kernel's name, then "Linux" when uname fails too.
            os["name"] = names ? names->sysname : "Linux";
        }
        if (auto version = OsRelease(G_OS_INFO_KEY_VERSION_ID)) os["version"] = *version;
        if (auto build = OsRelease("BUILD_ID")) os["build"] = *build;
        if (names) os["kernel_version"] = names->release;
        return os;
    }());
    return *context;
}

const nlohmann::ordered_json& NativeContexts::Device() {
    static const auto* context = new nlohmann::ordered_json([] {
        nlohmann::ordered_json device = nlohmann::ordered_json::object();
        if (const std::optional<utsname> names = Uname()) device["arch"] = names->machine;
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        // Total memory is pages times page size, multiplied in 64 bits; a failed sysconf gives -1
        // and leaves the field out.
        if (pages > 0 && pageSize > 0) device["memory_size"] = static_cast<int64_t>(pages) * pageSize;
        if (const long processors = sysconf(_SC_NPROCESSORS_ONLN); processors > 0)
            device["processor_count"] = processors;
        return device;
    }());
    return *context;
}

const nlohmann::ordered_json& NativeContexts::App() {
    static const auto* context = new nlohmann::ordered_json([] {
        nlohmann::ordered_json app = nlohmann::ordered_json::object();
        std::shared_ptr<Platform::Foundation::NSBundle> bundle;
        try {
            bundle = Platform::Foundation::NSBundle::mainBundle();
        } catch (...) {
            // No bundle to read: the context keeps the start time alone.
        }
        if (bundle) {
            auto name = bundle->objectForInfoDictionaryKey("CFBundleDisplayName");
            if (!name) name = bundle->objectForInfoDictionaryKey("CFBundleName");
            if (name) app["app_name"] = *name;
            if (auto version = bundle->objectForInfoDictionaryKey("CFBundleShortVersionString"))
                app["app_version"] = *version;
            if (auto build = bundle->objectForInfoDictionaryKey("CFBundleVersion")) app["app_build"] = *build;
        }
        // Set whether or not a bundle was found.
        app["app_start_time"] = Iso8601::Format(ProcessStart);
        return app;
    }());
    return *context;
}

}  // namespace Platform::Sentry
