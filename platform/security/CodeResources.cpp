#include "platform/security/CodeResources.h"

#include "platform/runtime/FileStream.h"
#include "platform/runtime/Hashing.h"
#include "platform/runtime/Path.h"
#include "platform/security/CodeSignatureException.h"

#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace Platform::Security {

namespace fs = std::filesystem;

const std::string CodeResources::ResourcesFile = "Contents/_CodeSignature/CodeResources";
const std::string CodeResources::SignatureFile = "Contents/_CodeSignature/CodeSignature";

namespace {

using Entry = CodeResources::Entry;
using PlistPtr = std::unique_ptr<void, decltype(&plist_free)>;

constexpr size_t DigestSize = 32;

[[noreturn]] void Bad(const std::string& message) { throw CodeSignatureException(errSecCSBadResource, message); }

[[noreturn]] void Unparsable(const std::string& what) {
    throw CodeSignatureException(errSecCSResourcesInvalid, CodeResources::ResourcesFile + " does not parse: " + what);
}

const char* Kind(const Entry& entry) { return entry.isLink ? "link" : "file"; }

// Every file and link below the bundle folder, by relative path; files still without a digest.
std::map<std::string, Entry> List(const std::string& bundlePath) {
    const fs::path root(bundlePath);
    std::map<std::string, Entry> entries;
    fs::path current = root;
    try {
        // Links are listed, never followed.
        for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
            current = it->path();
            const std::string relative = current.lexically_relative(root).generic_string();
            const fs::file_status status = it->symlink_status();
            if (fs::is_symlink(status)) {
                entries[relative] = Entry{true, {}, fs::read_symlink(current).string()};
            } else if (fs::is_regular_file(status)) {
                if (relative != CodeResources::ResourcesFile && relative != CodeResources::SignatureFile)
                    entries[relative] = Entry{};
            } else if (!fs::is_directory(status)) {
                Bad(relative + " is neither a file, a folder nor a link");
            }
        }
    } catch (const fs::filesystem_error& error) {
        const fs::path where = error.path1().empty() ? current : error.path1();
        const std::string relative = where == root ? "the bundle" : where.lexically_relative(root).generic_string();
        Bad(relative + " cannot be read: " + error.code().message());
    }
    return entries;
}

std::vector<std::uint8_t> Digest(const std::string& bundlePath, const std::string& relative) {
    try {
        Runtime::FileStream file(Runtime::Path::Combine(bundlePath, relative), Runtime::FileStream::Mode::Open,
                                 false, 0);
        return Runtime::Sha256(file);
    } catch (const Runtime::Exception& error) {
        Bad(relative + " cannot be read: " + error.Message());
    }
}

std::string StringValue(plist_t node) {
    char* text = nullptr;
    plist_get_string_val(node, &text);
    std::string value = text != nullptr ? text : "";
    std::free(text);
    return value;
}

Entry ParseEntry(const std::string& path, plist_t node) {
    if (plist_get_node_type(node) != PLIST_DICT || plist_dict_get_size(node) != 1)
        Unparsable("the entry for " + path + " is not a dictionary of one digest or link target");
    if (plist_t hash = plist_dict_get_item(node, "hash2"); hash != nullptr && plist_get_node_type(hash) == PLIST_DATA) {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(hash, &length);
        if (length != DigestSize) Unparsable("the digest of " + path + " is not 32 bytes long");
        return Entry{false, std::vector<std::uint8_t>(bytes, bytes + length), {}};
    }
    plist_t link = plist_dict_get_item(node, "symlink");
    if (link != nullptr && plist_get_node_type(link) == PLIST_STRING) return Entry{true, {}, StringValue(link)};
    Unparsable("the entry for " + path + " is not a dictionary of one digest or link target");
}

}  // namespace

CodeResources::CodeResources(std::string identifier, std::map<std::string, Entry> entries)
    : identifier_(std::move(identifier)), entries_(std::move(entries)) {}

CodeResources CodeResources::Seal(const std::string& bundlePath, const std::string& identifier) {
    std::map<std::string, Entry> entries = List(bundlePath);
    for (auto& [path, entry] : entries) {
        if (!entry.isLink) entry.digest = Digest(bundlePath, path);
    }
    return CodeResources(identifier, std::move(entries));
}

CodeResources CodeResources::Parse(const std::vector<std::uint8_t>& bytes) {
    plist_t parsed = nullptr;
    if (!bytes.empty())
        plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &parsed);
    PlistPtr root(parsed, &plist_free);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) Unparsable("it is not a property list dictionary");

    plist_t identifier = plist_dict_get_item(root.get(), "identifier");
    if (identifier == nullptr || plist_get_node_type(identifier) != PLIST_STRING || StringValue(identifier).empty())
        Unparsable("it names no identifier");
    plist_t files = plist_dict_get_item(root.get(), "files2");
    if (files == nullptr || plist_get_node_type(files) != PLIST_DICT) Unparsable("it has no files2 dictionary");

    std::map<std::string, Entry> entries;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(files, &iter);
    std::unique_ptr<void, decltype(&std::free)> iterOwner(iter, &std::free);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(files, iter, &key, &value);
        if (key == nullptr) break;
        std::string path = key;
        std::free(key);
        entries[path] = ParseEntry(path, value);
    }
    return CodeResources(StringValue(identifier), std::move(entries));
}

std::vector<std::uint8_t> CodeResources::Serialize() const {
    PlistPtr root(plist_new_dict(), &plist_free);
    plist_t files = plist_new_dict();
    for (const auto& [path, entry] : entries_) {
        plist_t item = plist_new_dict();
        if (entry.isLink)
            plist_dict_set_item(item, "symlink", plist_new_string(entry.target.c_str()));
        else
            plist_dict_set_item(item, "hash2",
                                plist_new_data(reinterpret_cast<const char*>(entry.digest.data()), entry.digest.size()));
        plist_dict_set_item(files, path.c_str(), item);
    }
    plist_dict_set_item(root.get(), "files2", files);
    plist_dict_set_item(root.get(), "identifier", plist_new_string(identifier_.c_str()));

    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::vector<std::uint8_t> bytes(xml, xml + length);
    plist_to_xml_free(xml);
    return bytes;
}

void CodeResources::CheckBundle(const std::string& bundlePath) const {
    const std::map<std::string, Entry> found = List(bundlePath);

    // What is there and what links point to, before any content is read.
    auto sealed = entries_.begin();
    auto present = found.begin();
    while (sealed != entries_.end() || present != found.end()) {
        if (present == found.end() || (sealed != entries_.end() && sealed->first < present->first)) {
            Bad(std::string("a sealed ") + Kind(sealed->second) + " is missing: " + sealed->first);
        }
        if (sealed == entries_.end() || present->first < sealed->first) {
            Bad(std::string("an unsealed ") + Kind(present->second) + " was added: " + present->first);
        }
        if (sealed->second.isLink != present->second.isLink) {
            Bad(std::string("a sealed ") + Kind(sealed->second) + " was replaced by a " + Kind(present->second) +
                ": " + sealed->first);
        }
        if (sealed->second.isLink && sealed->second.target != present->second.target)
            Bad("a sealed link was modified: " + sealed->first);
        ++sealed;
        ++present;
    }

    for (const auto& [path, entry] : entries_) {
        if (!entry.isLink && Digest(bundlePath, path) != entry.digest) Bad("a sealed file was modified: " + path);
    }
}

}  // namespace Platform::Security
