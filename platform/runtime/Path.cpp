/*
 * Path helpers that work on strings with '/' as the only separator. Only GetFullPath consults the
 * system, reading the current folder to make a relative path absolute. It then folds "." and ".."
 * by text alone, without looking at the disk.
 */
#include "platform/runtime/Path.h"

#include "platform/runtime/Exception.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace Platform::Runtime {

namespace {

std::string CurrentFolder() {
    std::vector<char> buffer(4096);
    for (;;) {
        // getcwd fails with ERANGE when the buffer is too small. The buffer then doubles, from
        // 4096 to 8192 and so on, and any other error is thrown.
        if (getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
        if (errno != ERANGE)
            throw IOException("Cannot read the current folder: " + std::generic_category().message(errno));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string Path::Combine(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    // An absolute b discards a: Combine("x", "/y") gives "/y".
    if (b.front() == '/') return b;
    if (a.back() == '/') return a + b;
    return a + "/" + b;
}

std::string Path::GetFileName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Path::GetFileNameWithoutExtension(const std::string& path) {
    std::string name = GetFileName(path);
    size_t dot = name.rfind('.');
    // Only the last dot counts: "archive.tar.gz" gives "archive.tar", and ".profile" gives an
    // empty name.
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string Path::GetDirectoryName(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // Repeated separators are skipped, so the parent of "a//b" is "a". The parent of "a/b/" is
    // "a/b", because its last component is empty.
    size_t end = path.find_last_not_of('/', slash);
    if (end == std::string::npos) {
        // Only separators before the last component: the parent is the root, unless the path is the root.
        return slash + 1 == path.size() ? std::string() : std::string("/");
    }
    return path.substr(0, end + 1);
}

std::string Path::GetFullPath(const std::string& path) {
    if (path.empty()) throw ArgumentException("The path is empty.", "path");
    std::string absolute = path.front() == '/' ? path : Combine(CurrentFolder(), path);

    std::vector<std::string> parts;
    size_t position = 0;
    // The bound includes the size, so the text after the last '/' is handled too. Empty parts from
    // "//" or a trailing '/' are dropped.
    while (position <= absolute.size()) {
        size_t next = absolute.find('/', position);
        if (next == std::string::npos) next = absolute.size();
        std::string part = absolute.substr(position, next - position);
        if (part == "..") {
            // ".." at the root stays at the root: "/../x" gives "/x".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        position = next + 1;
    }

    std::string result;
    for (const auto& part : parts) result += "/" + part;
    if (result.empty()) return "/";
    // A trailing slash is kept: "/a/./b/../c/" gives "/a/c/".
    if (absolute.back() == '/') result += "/";
    return result;
}

}  // namespace Platform::Runtime
