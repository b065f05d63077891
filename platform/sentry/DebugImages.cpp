/*
 * Walks the process's loaded ELF objects with dl_iterate_phdr and turns each one with a GNU build
 * id into a debug image. Collect runs once per object. It names the first object after the
 * executable's path, takes the address range from the PT_LOAD segments, and takes the build id
 * from the first PT_NOTE segment that holds one, which BuildIdIn scans. List then renders every
 * image as JSON, deriving the debug id through DebugId and Hex.
 */
#include "platform/sentry/DebugImages.h"

#include "platform/runtime/Environment.h"
#include "platform/sentry/HexAddress.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace Platform::Sentry {

namespace {
struct Image {
    std::string file;
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::vector<uint8_t> buildId;
};

struct Collection {
    std::string programPath;  // empty when it cannot be read
    std::vector<Image> images;
    bool first = true;  // the loader reports the program itself first
};

// Note fields are padded to the segment's alignment, so this rounds up: AlignUp(13, 4) is 16.
std::size_t AlignUp(std::size_t value, std::size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The GNU build id among the notes of one loaded PT_NOTE segment; empty when it holds none.
std::vector<uint8_t> BuildIdIn(const char* notes, std::size_t size, std::size_t alignment) {
    std::size_t at = 0;
    while (at + sizeof(ElfW(Nhdr)) <= size) {
        ElfW(Nhdr) header;
        std::memcpy(&header, notes + at, sizeof header);
        const std::size_t name = at + sizeof header;
        // With the 12-byte note header and a 4-byte name at alignment 4, the description starts 16
        // bytes after the record.
        const std::size_t description = at + AlignUp(sizeof header + header.n_namesz, alignment);
        const std::size_t next = AlignUp(description + header.n_descsz, alignment);
        // Stops at a record that runs past the segment, or at a step that does not move forward,
        // which also catches sums that wrapped around.
        if (description > size || header.n_descsz > size - description || next <= at) break;
        // The owner name "GNU" counts its terminating NUL, hence the length of 4.
        if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 && std::memcmp(notes + name, "GNU", 4) == 0)
            return {notes + description, notes + description + header.n_descsz};
        at = next;
    }
    return {};
}

int Collect(dl_phdr_info* info, std::size_t, void* data) {
    auto& collection = *static_cast<Collection*>(data);
    Image image;
    // The flag is cleared on every call, even for objects skipped later, so only the loader's
    // first report is taken as the program.
    const bool program = std::exchange(collection.first, false);
    if (program) {
        image.file = collection.programPath;
    } else if (info->dlpi_name) {
        image.file = info->dlpi_name;
    }
    // A binary without a name cannot be matched to its debug files.
    if (image.file.empty()) return 0;

    std::uintptr_t low = std::numeric_limits<std::uintptr_t>::max();
    std::uintptr_t high = 0;
    // Segment addresses are relative to dlpi_addr, the load bias. The image runs from the lowest
    // PT_LOAD start to the highest PT_LOAD end.
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD) {
            low = std::min<std::uintptr_t>(low, segment.p_vaddr);
            high = std::max<std::uintptr_t>(high, segment.p_vaddr + segment.p_memsz);
        } else if (segment.p_type == PT_NOTE && image.buildId.empty()) {
            image.buildId = BuildIdIn(reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr),
                                      segment.p_memsz, segment.p_align == 8 ? 8 : 4);
        }
    }
    // An object without a PT_LOAD segment leaves high at 0 and is skipped, as is one without a
    // build id. Returning 0 lets dl_iterate_phdr go on.
    if (high <= low || image.buildId.empty()) return 0;
    image.start = info->dlpi_addr + low;
    image.end = info->dlpi_addr + high;
    collection.images.push_back(std::move(image));
    return 0;
}

std::string Hex(const uint8_t* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}
}  // namespace

std::string DebugImages::DebugId(const std::vector<uint8_t>& buildId) {
    uint8_t guid[16] = {};
    // A build id shorter than 16 bytes is zero-padded and a longer one is cut to 16. For example,
    // leading bytes 01 02 03 04 05 06 07 08 yield a string starting 04030201-0605-0807.
    std::copy_n(buildId.begin(), std::min<std::size_t>(buildId.size(), 16), guid);
    // The GUID's first three fields are little-endian numbers.
    std::reverse(guid, guid + 4);
    std::reverse(guid + 4, guid + 6);
    std::reverse(guid + 6, guid + 8);
    return Hex(guid, 4) + "-" + Hex(guid + 4, 2) + "-" + Hex(guid + 6, 2) + "-" + Hex(guid + 8, 2) + "-" +
           Hex(guid + 10, 6);
}

nlohmann::ordered_json DebugImages::List() {
    Collection collection;
    try {
        collection.programPath = Platform::Runtime::Environment::ProcessPath();
    } catch (...) {
        // Without its path the program's own image is left out; the libraries are still listed.
    }
    dl_iterate_phdr(Collect, &collection);
    nlohmann::ordered_json images = nlohmann::ordered_json::array();
    for (const Image& image : collection.images) {
        images.push_back({{"type", "elf"},
                          {"code_id", Hex(image.buildId.data(), image.buildId.size())},
                          {"debug_id", DebugId(image.buildId)},
                          {"code_file", image.file},
                          {"image_addr", HexAddress::Of(image.start)},
                          {"image_size", image.end - image.start}});
    }
    return images;
}

}  // namespace Platform::Sentry
