/*
 * Builds, writes, reads and checks the resource seal of a bundle. Seal walks the bundle with List,
 * then fills in file digests on several threads through ForEachInOrder and Digest. Parse rebuilds
 * the same map of entries from libplist nodes through ParseEntry, and Serialize writes those nodes
 * back as XML. CheckBundle lists the bundle again, walks it and the sealed map side by side in
 * path order, and then rehashes the sealed files. Problems with the bundle raise
 * errSecCSBadResource through Bad, and problems with the seal's text raise
 * errSecCSResourcesInvalid through Unparsable.
 */
#include "platform/security/CodeResources.h"

#include "platform/runtime/FileStream.h"
#include "platform/runtime/Hashing.h"
#include "platform/runtime/Path.h"
#include "platform/security/CodeSignatureException.h"

#include <plist/plist.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace Platform::Security {

namespace fs = std::filesystem;

const std::string CodeResources::ResourcesFile = "Contents/_CodeSignature/CodeResources";
const std::string CodeResources::SignatureFile = "Contents/_CodeSignature/CodeSignature";

namespace {

using Entry = CodeResources::Entry;
using PlistPtr = std::unique_ptr<void, decltype(&plist_free)>;

// This is the SHA-256 output length. Parse rejects a hash2 of any other length.
constexpr size_t DigestSize = 32;

// Both helpers are [[noreturn]], so callers such as ParseEntry and Digest can end on them without
// a return value.
[[noreturn]] void Bad(const std::string& message) { throw CodeSignatureException(errSecCSBadResource, message); }

[[noreturn]] void Unparsable(const std::string& what) {
    throw CodeSignatureException(errSecCSResourcesInvalid, CodeResources::ResourcesFile + " does not parse: " + what);
}

// Holds the seal and the signature, and so cannot be sealed itself.
const std::string SignatureFolder = "Contents/_CodeSignature";

// Gives the word used in error messages for an entry's kind.
const char* Kind(const Entry& entry) {
    switch (entry.kind) {
        case Entry::Kind::Link: return "link";
        case Entry::Kind::Folder: return "folder";
        case Entry::Kind::File: break;
    }
    return "file";
}

// Every file, link and folder below the bundle folder, by relative path; files still without a digest.
std::map<std::string, Entry> List(const std::string& bundlePath) {
    const fs::path root(bundlePath);
    std::map<std::string, Entry> entries;
    // Follows the last path the iterator reached, so an error that carries no path of its own can
    // still be placed.
    fs::path current = root;
    try {
        // Links are listed, never followed.
        for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
            current = it->path();
            // Gives, for example, "Contents/MacOS/App", with "/" between components on every
            // platform.
            const std::string relative = current.lexically_relative(root).generic_string();
            // symlink_status rather than status, so a link to a folder, or a dangling link, is
            // recorded as a link.
            const fs::file_status status = it->symlink_status();
            if (fs::is_symlink(status)) {
                // The target is kept as written (for example "A"), not resolved, so retargeting a
                // link is seen even when the new target has the same content.
                entries[relative] = Entry::Link(fs::read_symlink(current).string());
            } else if (fs::is_regular_file(status)) {
                // List serves both Seal and CheckBundle, so skipping these here keeps the seal and
                // signature files from ever showing up as added entries.
                if (relative != CodeResources::ResourcesFile && relative != CodeResources::SignatureFile)
                    entries[relative] =
                        Entry::File({}, (status.permissions() & fs::perms::owner_exec) != fs::perms::none);
            } else if (fs::is_directory(status)) {
                // The iterator still descends into this folder, so any file other than the two
                // skipped above is listed.
                if (relative != SignatureFolder) entries[relative] = Entry::Folder();
            } else {
                // Sockets, FIFOs and devices stop the listing.
                Bad(relative + " is neither a file, a folder nor a link");
            }
        }
    } catch (const fs::filesystem_error& error) {
        // If opening the bundle folder itself fails, path1 equals root and the message says "the
        // bundle".
        const fs::path where = error.path1().empty() ? current : error.path1();
        const std::string relative = where == root ? "the bundle" : where.lexically_relative(root).generic_string();
        Bad(relative + " cannot be read: " + error.code().message());
    }
    return entries;
}

// Streams the file through SHA-256 and re-raises read errors as Bad, naming the relative path.
std::vector<std::uint8_t> Digest(const std::string& bundlePath, const std::string& relative) {
    try {
        Runtime::FileStream file(Runtime::Path::Combine(bundlePath, relative), Runtime::FileStream::Mode::Open,
                                 false, 0);
        return Runtime::Sha256(file);
    } catch (const Runtime::Exception& error) {
        Bad(relative + " cannot be read: " + error.Message());
    }
}

// Hashing is the cost of sealing and checking a large bundle; one file's digest is sequential,
// so the files are spread over threads. Each holds one read buffer, so memory stays bounded.
constexpr unsigned MaxHashingThreads = 8;

// Runs work(0) ... work(count - 1) on up to MaxHashingThreads threads, the calling one among them,
// and returns once every thread has ended. When some fail, rethrows the failure of the lowest
// index, whatever the timing: indices are taken in increasing order and every index below a
// failure still runs; those above it that have not started are skipped.
void ForEachInOrder(std::size_t count, const std::function<void(std::size_t)>& work) {
    // next hands out indices in increasing order; firstFailure equal to count means no failure
    // yet.
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailure{count};
    std::vector<std::exception_ptr> failures(count);  // each slot written by the one thread that ran its index
    auto run = [&] {
        // A thread stops taking work once its index is at or above a known failure. With count 5,
        // if index 2 fails, a thread that then takes 3 stops, but 0 and 1 still run; if 1 also
        // fails, firstFailure drops to 1 and failures[1] is rethrown.
        for (std::size_t index = next++; index < count && index < firstFailure.load(); index = next++) {
            try {
                work(index);
            } catch (...) {
                failures[index] = std::current_exception();
                std::size_t lowest = firstFailure.load();
                // On failure, compare_exchange_weak reloads lowest, so the loop ends once this
                // index is stored or another thread has stored a lower one.
                while (index < lowest && !firstFailure.compare_exchange_weak(lowest, index)) {
                }
            }
        }
    };
    // hardware_concurrency may return 0, so the clamp keeps the count between 1 and 8.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, MaxHashingThreads);
    {
        std::vector<std::jthread> helpers;
        // Starts threads - 1 helpers and never more than count - 1, so with 0 or 1 items the
        // calling thread works alone.
        for (std::size_t started = 1; started < std::min<std::size_t>(threads, count); ++started) {
            try {
                helpers.emplace_back(run);
            } catch (const std::system_error&) {
                break;  // fewer threads only make it slower
            }
        }
        // run catches every exception from work, so this call returns normally and the jthread
        // destructors join the helpers.
        run();
    }  // joined here, also when this thread's share failed
    // This read comes after the joins, so every failures slot written by a helper is visible here.
    if (firstFailure < count) std::rethrow_exception(failures[firstFailure]);
}

// Callers check the node is a string. plist_get_string_val allocates a copy that is freed here.
std::string StringValue(plist_t node) {
    char* text = nullptr;
    plist_get_string_val(node, &text);
    std::string value = text != nullptr ? text : "";
    std::free(text);
    return value;
}

// nullopt marks a missing or non-boolean value, which is kept apart from false.
std::optional<bool> BooleanValue(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

// Accepts exactly three shapes with no extra keys. For example, {hash2, executable, comment} has
// size 3 and is rejected.
Entry ParseEntry(const std::string& path, plist_t node) {
    const std::string what =
        "the entry for " + path + " is not a file's digest and executable bit, a link target or a folder";
    if (plist_get_node_type(node) != PLIST_DICT) Unparsable(what);
    const uint32_t size = plist_dict_get_size(node);
    plist_t hash = plist_dict_get_item(node, "hash2");
    const std::optional<bool> executable = BooleanValue(plist_dict_get_item(node, "executable"));
    if (size == 2 && hash != nullptr && plist_get_node_type(hash) == PLIST_DATA && executable) {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(hash, &length);
        if (length != DigestSize) Unparsable("the digest of " + path + " is not 32 bytes long");
        return Entry::File(std::vector<std::uint8_t>(bytes, bytes + length), *executable);
    }
    plist_t link = plist_dict_get_item(node, "symlink");
    if (size == 1 && link != nullptr && plist_get_node_type(link) == PLIST_STRING)
        return Entry::Link(StringValue(link));
    // A nullopt never equals true, so both a missing folder key and folder: false are rejected.
    if (size == 1 && BooleanValue(plist_dict_get_item(node, "folder")) == true) return Entry::Folder();
    Unparsable(what);
}

}  // namespace

CodeResources::CodeResources(std::string identifier, std::map<std::string, Entry> entries)
    : identifier_(std::move(identifier)), entries_(std::move(entries)) {}

// Digests are written in place through pointers into the map. Map nodes do not move, and nothing
// is inserted while hashing, so the pointers stay valid and each index writes its own entry.
CodeResources CodeResources::Seal(const std::string& bundlePath, const std::string& identifier) {
    std::map<std::string, Entry> entries = List(bundlePath);
    std::vector<std::pair<const std::string*, Entry*>> files;
    for (auto& [path, entry] : entries) {
        if (entry.kind == Entry::Kind::File) files.emplace_back(&path, &entry);
    }
    // If several files cannot be read, the one first in path order is reported.
    ForEachInOrder(files.size(), [&](std::size_t index) {
        files[index].second->digest = Digest(bundlePath, *files[index].first);
    });
    return CodeResources(identifier, std::move(entries));
}

CodeResources CodeResources::Parse(const std::vector<std::uint8_t>& bytes) {
    plist_t parsed = nullptr;
    if (!bytes.empty())
        plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &parsed);
    PlistPtr root(parsed, &plist_free);
    // Empty bytes leave parsed null and are reported like any non-dictionary root.
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) Unparsable("it is not a property list dictionary");

    plist_t identifier = plist_dict_get_item(root.get(), "identifier");
    // An identifier that is present but empty is refused, just like a missing one.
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
        // plist_dict_next_item leaves key null once the dictionary is exhausted.
        if (key == nullptr) break;
        std::string path = key;
        std::free(key);
        entries[path] = ParseEntry(path, value);
    }
    return CodeResources(StringValue(identifier), std::move(entries));
}

std::vector<std::uint8_t> CodeResources::Serialize() const {
    // Only root is owned here. plist_dict_set_item takes ownership of each item and of files, so
    // freeing root frees the whole tree.
    PlistPtr root(plist_new_dict(), &plist_free);
    plist_t files = plist_new_dict();
    for (const auto& [path, entry] : entries_) {
        plist_t item = plist_new_dict();
        switch (entry.kind) {
            case Entry::Kind::File:
                plist_dict_set_item(item, "executable", plist_new_bool(entry.executable));
                plist_dict_set_item(
                    item, "hash2",
                    plist_new_data(reinterpret_cast<const char*>(entry.digest.data()), entry.digest.size()));
                break;
            case Entry::Kind::Link: plist_dict_set_item(item, "symlink", plist_new_string(entry.target.c_str())); break;
            case Entry::Kind::Folder: plist_dict_set_item(item, "folder", plist_new_bool(1)); break;
        }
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
    // Files in found carry no digest; only the structure is compared first.
    const std::map<std::string, Entry> found = List(bundlePath);

    // What is there and what links point to, before any content is read.
    auto sealed = entries_.begin();
    auto present = found.begin();
    // Both maps iterate in path order, so this merge meets differences in path order. With a
    // sealed {a, c} and a present {a, b, c}, it stops at b: "an unsealed file was added: b".
    while (sealed != entries_.end() || present != found.end()) {
        // When present is exhausted the loop condition guarantees sealed is not, so sealed may be
        // dereferenced here.
        if (present == found.end() || (sealed != entries_.end() && sealed->first < present->first)) {
            Bad(std::string("a sealed ") + Kind(sealed->second) + " is missing: " + sealed->first);
        }
        if (sealed == entries_.end() || present->first < sealed->first) {
            Bad(std::string("an unsealed ") + Kind(present->second) + " was added: " + present->first);
        }
        // From here on both iterators name the same path.
        const std::string& path = sealed->first;
        const Entry& want = sealed->second;
        const Entry& have = present->second;
        if (want.kind != have.kind)
            Bad(std::string("a sealed ") + Kind(want) + " was replaced by a " + Kind(have) + ": " + path);
        if (want.kind == Entry::Kind::Link && want.target != have.target) Bad("a sealed link was modified: " + path);
        // Whoever may run what lands in /Applications is part of what the maker signed.
        if (want.kind == Entry::Kind::File && want.executable != have.executable)
            Bad((want.executable ? "a sealed file is no longer executable: " : "a sealed file was made executable: ") +
                path);
        ++sealed;
        ++present;
    }

    // Hashing starts only after the file set, kinds, link targets and executable bits all match.
    // Digests are compared against the sealed ones, since found holds none.
    std::vector<std::pair<const std::string*, const Entry*>> files;
    for (const auto& [path, entry] : entries_) {
        if (entry.kind == Entry::Kind::File) files.emplace_back(&path, &entry);
    }
    ForEachInOrder(files.size(), [&](std::size_t index) {
        const auto& [path, entry] = files[index];
        // Bad thrown here is caught by ForEachInOrder and rethrown for the lowest index, so the
        // first modified file in path order is reported.
        if (Digest(bundlePath, *path) != entry->digest) Bad("a sealed file was modified: " + *path);
    });
}

}  // namespace Platform::Security
