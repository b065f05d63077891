#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSSize.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform::AppKit {

// An image kept as PNG data. Read from a PNG file or from an ICNS icon file, of which the
// largest PNG entry is taken (entries in other encodings are passed over).
class NSImage : public Foundation::NSObject {
public:
    // initWithContentsOfFile:, nullptr when the file cannot be read or holds no PNG image.
    static std::shared_ptr<NSImage> initWithContentsOfFile(const std::string& path);
    // initWithData: for PNG or ICNS bytes, nullptr as above.
    static std::shared_ptr<NSImage> initWithData(const std::vector<uint8_t>& data);

    NSImage(std::vector<uint8_t> png, Foundation::NSSize size) : png_(std::move(png)), size_(size) {}

    // The image's size in points (one point per pixel).
    Foundation::NSSize size() const { return size_; }
    const std::vector<uint8_t>& pngData() const { return png_; }

private:
    std::vector<uint8_t> png_;
    Foundation::NSSize size_;
};

}  // namespace Platform::AppKit
