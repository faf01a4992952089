/*
 * Turns the context's binary inputs into bytes or text. Front-end files are read and
 * brotli-compressed, the window icon is decoded through gdk-pixbuf into packed RGBA rows, and a
 * key file is encoded as base64. read_file is the shared reader for both the front end and the
 * base64 encoding.
 */
#include "assets.hpp"

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace generator {

platform::Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return platform::fail(file.string() + ": cannot be read");
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream),
                                     std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> compress_brotli(const std::vector<std::uint8_t>& data) {
    // The buffer is sized to brotli's worst case. `size` goes in as the capacity and comes back as
    // the number of bytes written, which the resize keeps.
    std::vector<std::uint8_t> compressed(BrotliEncoderMaxCompressedSize(data.size()) + 16);
    std::size_t size = compressed.size();
    BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                          data.data(), &size, compressed.data());
    compressed.resize(size);
    return compressed;
}

platform::Result<std::vector<FrontendFile>> read_frontend(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return platform::fail(folder.string() + ": the front-end folder does not exist");
    }
    std::vector<FrontendFile> files;
    // The error_code overloads stop the loop on a listing failure instead of throwing, and the
    // failure is reported after the loop.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file()) {
            continue;
        }
        FrontendFile file;
        // Example: folder/js/app.js becomes "/js/app.js", with "/" separators on every platform.
        file.path = "/" + std::filesystem::relative(it->path(), folder).generic_string();
        file.original = TRY(read_file(it->path()));
        file.compressed = compress_brotli(file.original);
        files.push_back(std::move(file));
    }
    if (error) {
        return platform::fail(folder.string() + ": cannot be listed: " + error.message());
    }
    // Sorting makes the output order independent of the order the directory listing returns.
    std::sort(files.begin(), files.end(),
              [](const FrontendFile& a, const FrontendFile& b) { return a.path < b.path; });
    return files;
}

platform::Result<RgbaImage> decode_icon(const std::filesystem::path& file) {
    GError* error = nullptr;
    GdkPixbuf* loaded = gdk_pixbuf_new_from_file(file.c_str(), &error);
    if (!loaded) {
        // The message is copied before g_clear_error frees the GError.
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return platform::fail(file.string() + ": the window icon cannot be decoded: " + message);
    }
    // Pixbufs without alpha get an opaque one, so that every icon has the same layout.
    GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    // gdk_pixbuf_add_alpha returns a new pixbuf, so the loaded one is released here whether or not
    // that succeeded.
    g_object_unref(loaded);
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        gdk_pixbuf_get_n_channels(pixbuf) != 4) {
        if (pixbuf) {
            g_object_unref(pixbuf);
        }
        return platform::fail(file.string() + ": the window icon is not 8-bit RGBA");
    }
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    // Rows can be padded past width * 4 bytes, so each row is copied on its own and the padding is
    // dropped. For example, a width of 3 copies 12 bytes from each row even if the stride is 16.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const std::size_t row_bytes = std::size_t{image.width} * 4;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const guint8* row = pixels + std::size_t(y) * stride;
        image.pixels.insert(image.pixels.end(), row, row + row_bytes);
    }
    g_object_unref(pixbuf);
    return image;
}

platform::Result<std::string> base64_of_file(const std::filesystem::path& file) {
    const auto bytes = TRY(read_file(file));
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Each group of three bytes gives four characters; missing bytes count as zero and their
    // characters become "=". Example: a single byte 0x4D gives chunk 0x4D0000 and indices 19 and
    // 16, so "TQ==". An empty file gives an empty text.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t chunk = (std::uint32_t{bytes[i]} << 16) |
                                    (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                    (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0);
        text.push_back(kAlphabet[(chunk >> 18) & 63]);
        text.push_back(kAlphabet[(chunk >> 12) & 63]);
        text.push_back(i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=');
        text.push_back(i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=');
    }
    return text;
}

}  // namespace generator
