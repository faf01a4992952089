#include "embedded_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace context {

namespace {

// Working pieces of both sides of the decoder, so that a request never needs more than this
// beside the result itself.
constexpr std::size_t kPieceSize = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Exact, byte-wise lookup in a table sorted by path: no case folding, no slash handling and
// no default file, so only the very path that was stored is found.
template <typename Entry>
const Entry* find_by_path(std::span<const Entry> table, std::string_view path) {
    auto it =
        std::lower_bound(table.begin(), table.end(), path,
                         [](const Entry& entry, std::string_view key) { return entry.path < key; });
    if (it == table.end() || it->path != path) {
        return nullptr;
    }
    return &*it;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stored) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> result;
    std::array<std::uint8_t, kPieceSize> piece;
    std::size_t consumed = 0;
    for (;;) {
        const std::size_t input_size = std::min(kPieceSize, stored.size() - consumed);
        const std::uint8_t* next_in = stored.data() + consumed;
        std::size_t available_in = input_size;
        BrotliDecoderResult status;
        do {
            std::uint8_t* next_out = piece.data();
            std::size_t available_out = piece.size();
            status = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                   &available_out, &next_out, nullptr);
            result.insert(result.end(), piece.data(), next_out);
        } while (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        consumed += input_size - available_in;

        switch (status) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                return result;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // The stream is not finished but the stored bytes are: a truncated file.
                if (consumed == stored.size()) {
                    return std::nullopt;
                }
                break;
            default:
                return std::nullopt;
        }
    }
}

void EmbeddedFiles::set_up(platform::App&) {}

std::optional<std::vector<std::uint8_t>> EmbeddedFiles::get(std::string_view path) const {
    const EmbeddedFile* file = find_by_path(m_files, path);
    if (!file) {
        return std::nullopt;
    }
    return decompress_brotli(file->compressed);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> EmbeddedFiles::list()
    const {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> files;
    files.reserve(m_files.size());
    for (const EmbeddedFile& file : m_files) {
        files.emplace_back(file.path, file.compressed);
    }
    return files;
}

}  // namespace context
