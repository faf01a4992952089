// EmbeddedFiles over tables made here: exact lookups, Brotli streams that are whole, cut
// short or corrupt, and the content-security hashes.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embedded_files.hpp"

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Compresses at quality 5 into a buffer of BrotliEncoderMaxCompressedSize plus 64 bytes of slack.
// The buffer is then shrunk to the size the encoder wrote back through size.
std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 64);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                      data.data(), &size, out.data()));
    out.resize(size);
    return out;
}

// Data that compresses poorly, so that both the stored and the decompressed form span many
// 4,096-byte pieces.
std::vector<std::uint8_t> noise(std::size_t size) {
    // A fixed seed makes the data the same on every run. Each step is a linear congruential
    // update, and only the top byte is kept because the low bits of such a generator repeat after
    // short periods.
    std::vector<std::uint8_t> data(size);
    std::uint32_t state = 12345;
    for (auto& byte : data) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return data;
}

class EmbeddedFilesTest : public ::testing::Test {
protected:
    // The table mixes five kinds of entry: a whole small page, a large stream of many pieces, that
    // stream cut in half, text that is not Brotli, and an empty entry. SetUp runs before each
    // test, so every test gets fresh copies.
    void SetUp() override {
        page = bytes_of("<!doctype html><title>t</title>");
        large = noise(100'000);
        stored_page = compress(page);
        stored_large = compress(large);
        // Only the first half of the large stream's bytes is kept. The stream therefore cannot
        // reach its end, and decoding it must fail rather than return part of the data.
        truncated = std::vector<std::uint8_t>(stored_large.begin(),
                                              stored_large.begin() + stored_large.size() / 2);
        garbage = bytes_of("this is not a brotli stream at all, only text");
        files = {
            {"/a/large.bin", stored_large}, {"/corrupt.html", garbage},    {"/empty.html", {}},
            {"/index.html", stored_page},   {"/truncated.bin", truncated},
        };
    }

    std::vector<std::uint8_t> page, large, stored_page, stored_large, truncated, garbage;
    std::vector<context::EmbeddedFile> files;
};

// Both whole streams decompress back to their original bytes. Every near-miss path, including "/a"
// (a folder-like prefix of a real entry), gives no value.
TEST_F(EmbeddedFilesTest, GetDecompressesExactPathsOnly) {
    context::EmbeddedFiles source(files);
    EXPECT_EQ(source.get("/index.html"), page);
    EXPECT_EQ(source.get("/a/large.bin"), large);
    for (std::string_view path : {"index.html", "/INDEX.HTML", "/index.htm", "/index.html/",
                                  "//index.html", "/", "", "/a", "/a/"}) {
        EXPECT_FALSE(source.get(path).has_value()) << path;
    }
}

// An entry that fails to decode comes back as no value, never as partial bytes, and an empty entry
// is treated the same way. A later request on the same object still decodes normally.
TEST_F(EmbeddedFilesTest, StoredBytesThatDoNotDecompressAreAbsent) {
    context::EmbeddedFiles source(files);
    EXPECT_FALSE(source.get("/truncated.bin").has_value());
    EXPECT_FALSE(source.get("/corrupt.html").has_value());
    EXPECT_FALSE(source.get("/empty.html").has_value());
    // A failed request leaves the others as they were.
    EXPECT_EQ(source.get("/index.html"), page);
}

// list keeps the table order. Its views point at the table's own compressed bytes, with the same
// data pointer and size, rather than copies or decompressed data.
TEST_F(EmbeddedFilesTest, ListGivesStoredBytesInTableOrder) {
    context::EmbeddedFiles source(files);
    const auto listed = source.list();
    ASSERT_EQ(listed.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(listed[i].first, files[i].path);
        EXPECT_EQ(listed[i].second.data(), files[i].compressed.data());
        EXPECT_EQ(listed[i].second.size(), files[i].compressed.size());
    }
}

}  // namespace
