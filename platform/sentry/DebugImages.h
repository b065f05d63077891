#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Sentry {

// The binaries loaded in the process, as the service's "debug_meta.images": what it needs to
// symbolicate a frame's address on the server from the uploaded debug files, for a build that
// carries no debug information of its own.
class DebugImages {
public:
    DebugImages() = delete;

    // One "elf" image per loaded ELF object that has a GNU build id: the build id in hex as
    // "code_id" and as "debug_id", the file ("code_file"; the executable's path for the program
    // itself), and where it lies in memory ("image_addr", "image_size": its loaded segments).
    static nlohmann::ordered_json List();

    // The debug id of a build id, as the service's native SDK derives it: its first 16 bytes
    // (zero-padded) read as a little-endian GUID.
    static std::string DebugId(const std::vector<uint8_t>& buildId);
};

}  // namespace Platform::Sentry
