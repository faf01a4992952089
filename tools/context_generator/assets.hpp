// The binary inputs of the context: the front-end files, compressed; the window icon,
// decoded to raw pixels; the verification key file, as base64 text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace generator {

struct FrontendFile {
    // "/" followed by the path inside the front-end folder, with "/" between parts.
    std::string path;
    std::vector<std::uint8_t> original;
    std::vector<std::uint8_t> compressed;
};

// Every regular file under `folder`, sorted byte-wise by path.
platform::Result<std::vector<FrontendFile>> read_frontend(const std::filesystem::path& folder);

std::vector<std::uint8_t> compress_brotli(const std::vector<std::uint8_t>& data);

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Decodes a PNG into non-premultiplied RGBA rows from the top, 4 bytes a pixel.
platform::Result<RgbaImage> decode_icon(const std::filesystem::path& file);

// The standard base64 form (with padding) of the whole file.
platform::Result<std::string> base64_of_file(const std::filesystem::path& file);

platform::Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& file);

}  // namespace generator
