/*
 * Reads one top-level string from a bundle's Contents/Info.plist with libplist. A missing file,
 * text that does not parse, a root that is no dictionary, or a value that is no string all give ""
 * rather than an error.
 */
#include "platform/security/BundleInfoPlist.h"

#include "platform/runtime/Files.h"
#include "platform/runtime/Path.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace Platform::Security {

std::string BundleInfoPlist::StringValue(const std::string& bundlePath, const char* key) {
    const std::string info = Runtime::Path::Combine(bundlePath, "Contents/Info.plist");
    if (!Runtime::Files::FileExists(info)) return {};
    const std::vector<std::uint8_t> bytes = Runtime::Files::ReadAllBytes(info);
    plist_t parsed = nullptr;
    // An empty file leaves parsed null, and the check below turns that into "".
    if (!bytes.empty())
        plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &parsed);
    std::unique_ptr<void, decltype(&plist_free)> root(parsed, &plist_free);
    plist_t node =
        root && plist_get_node_type(root.get()) == PLIST_DICT ? plist_dict_get_item(root.get(), key) : nullptr;
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return {};
    char* text = nullptr;
    plist_get_string_val(node, &text);
    std::string value = text != nullptr ? text : "";
    std::free(text);
    return value;
}

}  // namespace Platform::Security
