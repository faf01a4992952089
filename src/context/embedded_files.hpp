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

struct PageHashes {
    std::string_view path;
    std::span<const std::string_view> hashes;
};

class EmbeddedFiles final : public platform::FileSource {
public:
    // `files` and `page_hashes` must be sorted byte-wise by path, without repeats; the views
    // must outlive the object (the compiled tables are static).
    EmbeddedFiles(std::span<const EmbeddedFile> files,
                  std::span<const std::string_view> global_hashes,
                  std::span<const PageHashes> page_hashes)
        : m_files(files), m_global_hashes(global_hashes), m_page_hashes(page_hashes) {}

    void set_up(platform::App& app) override;
    std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override;
    std::vector<std::string> csp_hashes(std::string_view page_path) const override;

private:
    std::span<const EmbeddedFile> m_files;
    std::span<const std::string_view> m_global_hashes;
    std::span<const PageHashes> m_page_hashes;
};

// Decompresses one whole Brotli stream; absent when the stream is corrupt or cut short.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stored);

}  // namespace context
