#include "platform/sentry/DebugImages.h"
#include "platform/sentry/ExceptionChain.h"

#include <gtest/gtest.h>

#include <boost/stacktrace.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Platform::Sentry {
namespace {

using nlohmann::ordered_json;

std::uintptr_t Number(const std::string& hex) { return std::stoull(hex, nullptr, 16); }

// The image whose memory holds ADDRESS; null when none does.
const ordered_json* ImageHolding(const ordered_json& images, std::uintptr_t address) {
    for (const auto& image : images) {
        const std::uintptr_t start = Number(image["image_addr"].get<std::string>());
        if (address >= start && address - start < image["image_size"].get<std::uintptr_t>()) return &image;
    }
    return nullptr;
}

struct DebugIdCase {
    std::vector<uint8_t> buildId;
    const char* debugId;
};

std::vector<uint8_t> Counting(std::size_t count) {
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// The first three fields of the GUID are little-endian numbers; a build id shorter than 16 bytes
// is padded with zeros and what lies beyond 16 bytes is not part of it.
TEST(DebugImagesTest, TheDebugIdIsTheBuildIdsStartReadAsALittleEndianGuid) {
    for (const DebugIdCase& scenario : {
             DebugIdCase{Counting(20), "03020100-0504-0706-0809-0a0b0c0d0e0f"},
             DebugIdCase{Counting(16), "03020100-0504-0706-0809-0a0b0c0d0e0f"},
             DebugIdCase{{0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04}, "efbeadde-0201-0403-0000-000000000000"},
         }) {
        EXPECT_EQ(DebugImages::DebugId(scenario.buildId), scenario.debugId);
    }
}

TEST(DebugImagesTest, ListsThisProgramWithItsBuildIdAndWhereItLies) {
    const ordered_json images = DebugImages::List();

    // Number is code of this program.
    const ordered_json* program = ImageHolding(images, reinterpret_cast<std::uintptr_t>(&Number));
    ASSERT_NE(program, nullptr) << images.dump(2);
    EXPECT_EQ((*program)["type"], "elf");
    EXPECT_EQ((*program)["code_file"], std::filesystem::read_symlink("/proc/self/exe").string());
    const std::string codeId = (*program)["code_id"];
    ASSERT_GE(codeId.size(), 32u);
    EXPECT_EQ(codeId.find_first_not_of("0123456789abcdef"), std::string::npos) << codeId;
    std::vector<uint8_t> buildId;
    for (std::size_t i = 0; i < codeId.size(); i += 2) buildId.push_back(static_cast<uint8_t>(Number(codeId.substr(i, 2))));
    EXPECT_EQ((*program)["debug_id"], DebugImages::DebugId(buildId));
    // The C library is listed by its path too.
    bool libc = false;
    for (const auto& image : images) libc |= image["code_file"].get<std::string>().find("libc.so") != std::string::npos;
    EXPECT_TRUE(libc) << images.dump(2);
}

// The service symbolicates a frame from the image its address lies in.
TEST(DebugImagesTest, EveryFrameOfATraceLiesInAListedImage) {
    const ordered_json images = DebugImages::List();
    const ordered_json frames = ExceptionChain::Frames(boost::stacktrace::stacktrace());
    ASSERT_FALSE(frames.empty());
    for (const auto& frame : frames)
        EXPECT_NE(ImageHolding(images, Number(frame["instruction_addr"].get<std::string>())), nullptr) << frame.dump();
}

}  // namespace
}  // namespace Platform::Sentry
