/*
 * Test helpers: paths built from directories fixed at build time, a codesign requirement made from
 * the test anchor, and reading, writing and listing of files. Listing builds on ReadFile and
 * Exists and renders each entry as short text, so a test can compare a whole tree through map
 * lookups.
 */
#include "tests/platform/tools/TestFiles.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace Platform::Tools::Tests {

// Joined with std::filesystem: GCC 12 warns wrongly (-Warray-bounds) about a literal + "/" + text.
std::string ToolPath(const std::string& name) { return std::filesystem::path(QUILLNOTE_TOOLS_BIN_DIR) / name; }

std::string SampleDir(const std::string& version) { return std::filesystem::path(QUILLNOTE_SAMPLE_DIR) / version; }

std::string TestSigningFile(const std::string& name) {
    return std::string(QUILLNOTE_TEST_SIGNING_DIR) + "/" + name;
}

// Joins the product identifier, the test anchor certificate file and a required organizational
// unit of the leaf certificate into one requirement string.
std::string ProductRequirement() {
    return "identifier \"com.thornvalelimited.quillnote.mac\" and anchor = \"" + TestSigningFile("anchor.pem") +
           "\" and certificate leaf[subject.OU] = \"Q7N4T3L8MK\"";
}

void WriteFile(const std::string& path, const std::string& content, mode_t mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        // The stream lives in its own scope so the content is flushed and closed before the mode
        // is set, which lets a read-only mode such as 0444 follow the write.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw std::runtime_error("cannot write " + path);
        }
        out << content;
    }
    // Setting the mode explicitly makes the result independent of the umask.
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

std::string ReadFile(const std::string& path) {
    // A missing or unreadable file reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    struct stat info {};
    // lstat, so a dangling link still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

std::map<std::string, std::string> Listing(const std::string& folder) {
    std::map<std::string, std::string> entries;
    // A missing folder yields an empty map instead of an iterator error.
    if (!Exists(folder)) {
        return entries;
    }
    // The iterator does not descend into linked folders, so a link shows up only as its own entry.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        // Lexically: relative() would resolve links and name a link after its target.
        const std::string relative = entry.path().lexically_relative(folder).string();
        struct stat info {};
        ::lstat(path.c_str(), &info);
        std::ostringstream text;
        if (S_ISLNK(info.st_mode)) {
            text << "link -> " << std::filesystem::read_symlink(entry.path()).string();
        } else {
            // Only the permission bits are printed, in octal: a 0755 folder reads "dir 755", a
            // 0644 file holding "hi" reads "file 644 hi".
            text << (S_ISDIR(info.st_mode) ? "dir " : "file ") << std::oct << (info.st_mode & 07777);
            if (S_ISREG(info.st_mode)) {
                text << ' ' << ReadFile(path);
            }
        }
        entries[relative] = text.str();
    }
    return entries;
}

} // namespace Platform::Tools::Tests
