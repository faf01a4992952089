// cmake/BrivanEmbed.cmake, the one way a file is compiled into the program (the page scripts,
// the tray image, the context's files and window icon): what it compiles in is the file,
// byte for byte, and its size.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace embed_fixture {
extern const std::span<const std::uint8_t> tray_png;
extern const std::span<const std::uint8_t> window_icon_png;
extern const std::string_view tray_png_text;
extern const std::string_view script;
}  // namespace embed_fixture

namespace {

const std::filesystem::path kSource(BRIVAN_SOURCE_DIR);

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string text_of(std::span<const std::uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(Embedding, TheProgramHoldsEachFileAsItIs) {
    const std::string tray = read_file(kSource / "icons/tray.png");
    ASSERT_EQ(tray.size(), 2231u);
    EXPECT_EQ(text_of(embed_fixture::tray_png), tray);
    EXPECT_EQ(text_of(embed_fixture::window_icon_png), read_file(kSource / "icons/32x32.png"));
    // As text, NUL and every other byte included.
    EXPECT_EQ(std::string(embed_fixture::tray_png_text), tray);
    EXPECT_NE(tray.find('\0'), std::string::npos);
    const std::string script = read_file(kSource / "tests/fixtures/embed/script.js");
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(std::string(embed_fixture::script), script);
}

TEST(Embedding, BinaryDataIsAlignedForAnyReader) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(embed_fixture::tray_png.data()) % 16, 0u);
}

}  // namespace
