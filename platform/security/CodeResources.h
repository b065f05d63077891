#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Platform::Security {

// The resource seal of a signed bundle, "Contents/_CodeSignature/CodeResources": a property list
// that names the signed identifier and holds, for every file of the bundle, its SHA-256 digest and
// whether it is executable, for every symbolic link its target, and every folder:
//
//   identifier  string   "com.example.app"
//   files2      dict     "Contents/MacOS/App" -> { hash2: <32 bytes>, executable: true }
//                        "Contents/Frameworks/Current" -> { symlink: "A" }
//                        "Contents/Resources" -> { folder: true }
//
// Paths are relative to the bundle folder, with "/" between components. A file is executable when
// its owner may execute it. The seal, the signature and their folder "Contents/_CodeSignature" are
// the only entries left out; the bundle folder itself is none. Immutable.
class CodeResources {
public:
    // Where the seal and the detached signature over it lie, relative to the bundle folder.
    static const std::string ResourcesFile;  // "Contents/_CodeSignature/CodeResources"
    static const std::string SignatureFile;  // "Contents/_CodeSignature/CodeSignature"

    struct Entry {
        enum class Kind { File, Link, Folder };
        Kind kind = Kind::File;
        std::vector<std::uint8_t> digest;  // of a file
        bool executable = false;           // of a file
        std::string target;                // of a link
        bool operator==(const Entry&) const = default;

        static Entry File(std::vector<std::uint8_t> digest, bool executable) {
            return Entry{Kind::File, std::move(digest), executable, {}};
        }
        static Entry Link(std::string target) { return Entry{Kind::Link, {}, false, std::move(target)}; }
        static Entry Folder() { return Entry{Kind::Folder, {}, false, {}}; }
    };

    // Seals every file, link and folder below the bundle folder. Raises CodeSignatureException
    // (errSecCSBadResource) naming an entry that cannot be read or is neither file, folder nor link.
    static CodeResources Seal(const std::string& bundlePath, const std::string& identifier);
    // Raises CodeSignatureException (errSecCSResourcesInvalid) saying what does not parse.
    static CodeResources Parse(const std::vector<std::uint8_t>& bytes);
    // As an XML property list, entries in the order of their paths.
    std::vector<std::uint8_t> Serialize() const;

    const std::string& Identifier() const { return identifier_; }
    const std::map<std::string, Entry>& Entries() const { return entries_; }

    // Compares the bundle with the seal. Raises CodeSignatureException (errSecCSBadResource) for
    // the first difference: missing, added and changed entries (kind, link target, executable bit)
    // in the order of their paths, then files whose content changed or cannot be read, also in that
    // order, whichever thread hashes them (files are hashed on several threads where there are CPUs).
    void CheckBundle(const std::string& bundlePath) const;

private:
    CodeResources(std::string identifier, std::map<std::string, Entry> entries);

    std::string identifier_;
    std::map<std::string, Entry> entries_;
};

}  // namespace Platform::Security
