#include "updater/body_blocks.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace platform::updater {
namespace {

// Mapped directly rather than taken from the allocator, so that a released block goes back
// to the system at once instead of staying in the heap beside the growing vector.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

std::uint8_t* map_block() {
    void* block =
        ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(block);
}

}  // namespace

BodyBlocks::~BodyBlocks() {
    release();
}

bool BodyBlocks::append(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (length > 0) {
        if (m_blocks.empty() || m_blocks.back().used == kBlockSize) {
            std::uint8_t* block = map_block();
            if (!block)
                return false;
            try {
                m_blocks.push_back({block, 0});
            } catch (const std::bad_alloc&) {
                ::munmap(block, kBlockSize);
                return false;
            }
        }
        Block& last = m_blocks.back();
        const std::size_t n = std::min(length, kBlockSize - last.used);
        std::memcpy(last.data + last.used, bytes, n);
        last.used += n;
        m_size += n;
        bytes += n;
        length -= n;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> BodyBlocks::take() {
    std::optional<std::vector<std::uint8_t>> out(std::in_place);
    try {
        // Reserved, not sized: the vector's pages are touched only as blocks are copied in.
        out->reserve(m_size);
    } catch (const std::bad_alloc&) {
        out.reset();
    } catch (const std::length_error&) {
        out.reset();
    }
    for (Block& block : m_blocks) {
        if (out)
            out->insert(out->end(), block.data, block.data + block.used);
        ::munmap(block.data, kBlockSize);
    }
    m_blocks.clear();
    m_size = 0;
    return out;
}

void BodyBlocks::release() {
    for (Block& block : m_blocks)
        ::munmap(block.data, kBlockSize);
    m_blocks.clear();
    m_size = 0;
}

}  // namespace platform::updater
