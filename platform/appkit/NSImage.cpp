/*
 * Reads PNG bytes, or the largest PNG entry of an ICNS file, into an NSImage that keeps the bytes
 * and the pixel size from the PNG header. initWithContentsOfFile reads the file and passes the
 * bytes to initWithData, which tries PNG first and ICNS second.
 */
#include "platform/appkit/NSImage.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace Platform::AppKit {

namespace {

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Width and height from a PNG's header chunk, or false when the bytes are no PNG.
bool PngSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
    // 24 bytes reach the end of the height field: signature 8, chunk length 4, type 4, width 4 and
    // height 4. IHDR must be the first chunk.
    if (size < 24 || std::memcmp(data, kPngSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    width = BigEndian32(data + 16);
    height = BigEndian32(data + 20);
    // A zero width or height counts as no image.
    return width > 0 && height > 0;
}

std::shared_ptr<NSImage> MakeImage(const uint8_t* data, size_t size, uint32_t width, uint32_t height) {
    return std::make_shared<NSImage>(std::vector<uint8_t>(data, data + size),
                                     Foundation::NSSize{double(width), double(height)});
}

// ICNS: "icns", total length, then entries of a four-letter type, a length that includes
// the 8 header bytes, and the payload.
std::shared_ptr<NSImage> LargestIcnsPng(const std::vector<uint8_t>& data) {
    // The declared total counts only up to the bytes present: a claimed 1000 in a 600-byte buffer
    // stops at 600.
    size_t end = std::min<size_t>(data.size(), BigEndian32(data.data() + 4));
    const uint8_t* best = nullptr;
    size_t bestSize = 0;
    uint32_t bestWidth = 0, bestHeight = 0;
    for (size_t offset = 8; offset + 8 <= end;) {
        size_t length = BigEndian32(data.data() + offset + 4);
        // A length under 8 would not move past its own header, and one past end would overrun.
        // Either one ends the walk and keeps the best entry found so far.
        if (length < 8 || length > end - offset) break;
        const uint8_t* payload = data.data() + offset + 8;
        uint32_t width = 0, height = 0;
        if (PngSize(payload, length - 8, width, height) &&
            uint64_t{width} * height > uint64_t{bestWidth} * bestHeight) {
            best = payload;
            bestSize = length - 8;
            bestWidth = width;
            bestHeight = height;
        }
        offset += length;
    }
    return best ? MakeImage(best, bestSize, bestWidth, bestHeight) : nullptr;
}

}  // namespace

std::shared_ptr<NSImage> NSImage::initWithData(const std::vector<uint8_t>& data) {
    uint32_t width = 0, height = 0;
    if (PngSize(data.data(), data.size(), width, height)) return MakeImage(data.data(), data.size(), width, height);
    // At least 8 bytes, so the total length at offset 4 can be read.
    if (data.size() >= 8 && std::memcmp(data.data(), "icns", 4) == 0) return LargestIcnsPng(data);
    return nullptr;
}

std::shared_ptr<NSImage> NSImage::initWithContentsOfFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return initWithData(data);
}

}  // namespace Platform::AppKit
