// A response body of unknown length, collected in fixed blocks that are never moved or copied
// while it grows, then handed over as one vector. A vector grown chunk by chunk would hold
// its old and its new storage at once on every growth, about twice the package at the peak.
// One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::updater {

class BodyBlocks {
public:
    BodyBlocks() = default;
    ~BodyBlocks();
    BodyBlocks(const BodyBlocks&) = delete;
    BodyBlocks& operator=(const BodyBlocks&) = delete;

    // False when no memory could be had for it; what was appended before stays.
    bool append(const void* data, std::size_t length);
    std::size_t size() const { return m_size; }

    // The bytes as one vector of exactly size() bytes. Each block is released as soon as it
    // has been copied, so the peak stays one block above the body's size. None when the
    // vector cannot be allocated; the blocks are released either way.
    std::optional<std::vector<std::uint8_t>> take();

private:
    void release();

    struct Block {
        std::uint8_t* data;
        std::size_t used;
    };
    std::vector<Block> m_blocks;
    std::size_t m_size = 0;
};

}  // namespace platform::updater
