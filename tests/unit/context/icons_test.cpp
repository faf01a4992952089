// The image files the packaging step and the shell take from icons/: their form, which the
// desktop and the tray back end rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Built from a macro that must be defined at compile time, so the tests read the icons/ folder of
// the source tree wherever the build runs.
const std::filesystem::path kIcons = std::filesystem::path(BRIVAN_SOURCE_DIR) / "icons";

std::vector<std::uint8_t> read_file(const std::filesystem::path& file) {
    // A missing or unreadable file gives an empty vector rather than an error, so the size checks
    // below are what report it.
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

// Reads four bytes from `at` as one big-endian 32-bit value, the byte order PNG and ICNS headers
// use; the caller keeps at + 3 in range. Example: 00 00 00 40 gives 64.
std::uint32_t big_endian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
};

// The signature, then IHDR as the first chunk.
PngHeader png_header(const std::vector<std::uint8_t>& bytes) {
    static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 33 bytes is the 8-byte signature, the 4-byte length, the 4-byte type, 13 bytes of IHDR data
    // and its 4-byte CRC. A shorter file returns a zeroed header, so later expectations fail
    // instead of reading past the end.
    EXPECT_GE(bytes.size(), 33u);
    if (bytes.size() < 33)
        return {};
    EXPECT_TRUE(std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin()));
    // The chunk type follows the 4-byte chunk length at offsets 8 to 11.
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");
    // Width at 16 and height at 20 are 32-bit; bit depth and colour type are single bytes at 24
    // and 25.
    return PngHeader{big_endian(bytes, 16), big_endian(bytes, 20), bytes[24], bytes[25]};
}

TEST(Icons, TrayImageIs64By64RgbaPngOf2231Bytes) {
    const auto bytes = read_file(kIcons / "tray.png");
    EXPECT_EQ(bytes.size(), 2231u);
    const PngHeader header = png_header(bytes);
    EXPECT_EQ(header.width, 64u);
    EXPECT_EQ(header.height, 64u);
    EXPECT_EQ(header.bit_depth, 8);
    // In PNG, colour type 6 with bit depth 8 is truecolour with alpha at 8 bits per channel.
    EXPECT_EQ(header.colour_type, 6);
}

TEST(Icons, BundlePngsHaveTheirNamedSizes) {
    const std::pair<const char*, std::uint32_t> pngs[] = {
        {"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
    for (const auto& [name, size] : pngs) {
        const PngHeader header = png_header(read_file(kIcons / name));
        EXPECT_EQ(header.width, size) << name;
        EXPECT_EQ(header.height, size) << name;
        EXPECT_EQ(header.colour_type, 6) << name;
    }
}

TEST(Icons, IcnsAndIcoContainers) {
    const auto icns = read_file(kIcons / "icon.icns");
    ASSERT_GE(icns.size(), 8u);
    EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
    // The ICNS header stores the whole file length at offset 4, so a truncated or padded file
    // fails here.
    EXPECT_EQ(big_endian(icns, 4), icns.size());

    const auto ico = read_file(kIcons / "icon.ico");
    ASSERT_GE(ico.size(), 6u);
    // Reserved 0, type 1 (icon), at least one image.
    EXPECT_EQ(ico[0] | ico[1] << 8, 0);
    EXPECT_EQ(ico[2] | ico[3] << 8, 1);
    EXPECT_GE(ico[4] | ico[5] << 8, 1);
}

}  // namespace
