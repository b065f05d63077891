/*
 * Locates a program's bundle on disk and reads its Info.plist. A bundle is found from an
 * executable path (mainBundle uses /proc/self/exe) or from a folder. The constructor loads the
 * Info.plist only for application bundles, through InfoDictionaryFromData, which uses libplist and
 * keeps only scalar values, as text, via ScalarText. Resource and Info.plist lookups then work
 * from the stored bundle path and dictionary.
 */
#include "platform/foundation/NSBundle.h"

#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Platform::Foundation {

namespace fs = std::filesystem;

namespace {

// A libplist string, freed with free() as the library asks.
std::string TakeString(char* text) {
    // A null string from the library becomes empty; free(nullptr) does nothing.
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

std::optional<std::string> ScalarText(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            return TakeString(text);
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return std::to_string(value);
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            std::string text = std::to_string(value);
            // std::to_string writes six decimals, so trailing zeros are cut: 1.500000 becomes 1.5,
            // and 2.000000 becomes "2." and then 2.
            text.erase(text.find_last_not_of('0') + 1);
            if (!text.empty() && text.back() == '.') text.pop_back();
            return text;
        }
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return std::string(value ? "1" : "0");
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

NSBundle::NSBundle(std::string bundlePath, bool isApplication, std::optional<std::string> executablePath)
    : bundlePath_(std::move(bundlePath)), isApplication_(isApplication), executablePath_(std::move(executablePath)) {
    if (isApplication_) info_ = ReadInfoDictionary(bundlePath_ + "/Contents/Info.plist");
}

std::shared_ptr<NSBundle> NSBundle::mainBundle() {
    static const std::shared_ptr<NSBundle> bundle = [] {
        std::error_code error;
        // If the link cannot be read, the bundle is worked out from an empty path, which gives a
        // plain bundle with an empty path; the static is built once, on the first call.
        fs::path self = fs::read_symlink("/proc/self/exe", error);
        return bundleForExecutable(error ? std::string() : self.string());
    }();
    return bundle;
}

std::shared_ptr<NSBundle> NSBundle::bundleForExecutable(const std::string& executablePath) {
    fs::path exe = fs::path(executablePath).lexically_normal();
    fs::path macos = exe.parent_path();
    fs::path contents = macos.parent_path();
    fs::path app = contents.parent_path();
    // For example, /opt/Tool.app/Contents/MacOS/tool gives /opt/Tool.app, while /usr/bin/tool
    // fails the checks and gives /usr/bin; lexically_normal first folds any . and .. parts.
    bool isApplication = exe.has_filename() && macos.filename() == "MacOS" && contents.filename() == "Contents" &&
                         app.filename().string().ends_with(".app");
    return std::make_shared<NSBundle>(isApplication ? app.string() : macos.string(), isApplication, exe.string());
}

std::shared_ptr<NSBundle> NSBundle::bundleWithPath(const std::string& path) {
    std::error_code error;
    if (path.empty() || !fs::is_directory(path, error)) return nullptr;
    std::string folder = fs::path(path).lexically_normal().string();
    // lexically_normal keeps a trailing slash, as in /opt/Tool.app/, which would defeat the .app
    // test; the root "/" is left whole.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    bool isApplication = folder.ends_with(".app") && fs::is_directory(folder + "/Contents", error);
    auto bundle = std::make_shared<NSBundle>(folder, isApplication, std::nullopt);
    // Only application bundles have an Info.plist read, so a plain folder never gets an executable
    // path here.
    if (auto name = bundle->objectForInfoDictionaryKey("CFBundleExecutable")) {
        std::string exe = folder + "/Contents/MacOS/" + *name;
        if (fs::is_regular_file(exe, error)) bundle->executablePath_ = exe;
    }
    return bundle;
}

std::string NSBundle::resourcePath() const {
    return isApplication_ ? bundlePath_ + "/Contents/Resources" : bundlePath_;
}

std::optional<std::string> NSBundle::pathForResource(const std::string& name, const std::string& type) const {
    if (name.empty()) return std::nullopt;
    // For example, name "icon" with type ".png" or "png" looks for <resourcePath>/icon.png.
    std::string extension = !type.empty() && type.front() == '.' ? type.substr(1) : type;
    std::string path = resourcePath() + "/" + name + (extension.empty() ? "" : "." + extension);
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    return path;
}

std::optional<std::string> NSBundle::objectForInfoDictionaryKey(const std::string& key) const {
    auto found = info_.find(key);
    if (found == info_.end()) return std::nullopt;
    return found->second;
}

NSInfoDictionary NSBundle::ReadInfoDictionary(const std::string& plistPath) {
    std::ifstream file(plistPath, std::ios::binary);
    if (!file) return {};
    std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return InfoDictionaryFromData(data).value_or(NSInfoDictionary{});
}

std::optional<NSInfoDictionary> NSBundle::InfoDictionaryFromData(const std::string& data) {
    // The 16 MiB bound also keeps the size within the uint32_t that plist_from_memory takes.
    if (data.empty() || data.size() > 16 * 1024 * 1024) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    if (!root) return std::nullopt;
    std::optional<NSInfoDictionary> result;
    if (plist_get_node_type(root) == PLIST_DICT) {
        result.emplace();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(root, &iter);
        while (iter) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(root, iter, &key, &value);
            // A null value marks the end of the dictionary; a key handed back with it is still
            // freed.
            if (!value) {
                std::free(key);
                break;
            }
            std::string name = TakeString(key);
            // Values of other kinds are skipped, so their keys are absent from the result.
            if (auto text = ScalarText(value)) (*result)[name] = *text;
        }
        std::free(iter);
    }
    // The tree is freed in every case; when its top level was no dictionary, result stays nullopt.
    plist_free(root);
    return result;
}

}  // namespace Platform::Foundation
