// The files an application serves at its own local scheme. The application hands one
// FileSource to the framework when it is built; the framework owns it from then on.
//
// Threads: set_up runs once on the main thread while the application is built. The other
// operations only read data that never changes and may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class App;

class FileSource {
public:
    virtual ~FileSource() = default;

    // Called once when the application is built, before any file is served.
    virtual void set_up(App& app) = 0;

    // The contents of the file at exactly this path, as a buffer of the caller's own;
    // absent when there is no such file or its stored form cannot be read.
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view path) const = 0;

    // Every stored file as (path, bytes as stored). The views live as long as the source.
    virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list()
        const = 0;
};

}  // namespace platform
