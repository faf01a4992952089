// A file that lives in memory, for the readers that take a path: each input is written over
// it, and the reader opens it by its /proc/self/fd path. Nothing touches the disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_input.hpp"

namespace fuzz {

class MemoryFile {
public:
    explicit MemoryFile(const char* name) : m_fd(memfd_create(name, MFD_CLOEXEC)) {
        require(m_fd >= 0, "memfd_create works");
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { close(m_fd); }

    // Replaces the contents with `data`; the path names them from then on.
    const std::filesystem::path& hold(const std::uint8_t* data, std::size_t size) {
        require(ftruncate(m_fd, 0) == 0, "the memory file empties");
        std::size_t written = 0;
        while (written < size) {
            const ssize_t n = pwrite(m_fd, data + written, size - written, written);
            require(n > 0, "the memory file takes the input");
            written += static_cast<std::size_t>(n);
        }
        return m_path;
    }

private:
    int m_fd;
    std::filesystem::path m_path;
};

}  // namespace fuzz
