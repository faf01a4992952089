// The files compiled into the program, served at the application's local scheme. Each file
// is stored compressed with Brotli and decompressed anew on every request.
//
// Threads: the tables are static data; every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/file_source.hpp"

namespace context {

struct EmbeddedFile {
    // The full path, beginning with "/".
    std::string_view path;
    std::span<const std::uint8_t> compressed;
};

class EmbeddedFiles final : public platform::FileSource {
public:
    // `files` must be sorted byte-wise by path, without repeats; the views must outlive the
    // object (the compiled tables are static).
    explicit EmbeddedFiles(std::span<const EmbeddedFile> files) : m_files(files) {}

    void set_up(platform::App& app) override;
    std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override;

private:
    std::span<const EmbeddedFile> m_files;
};

// Decompresses one whole Brotli stream; absent when the stream is corrupt or cut short.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stored);

}  // namespace context
