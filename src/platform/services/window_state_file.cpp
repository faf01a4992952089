/*
 * Reads and writes the window-state file, in which each label maps to an object of ten keys: six
 * integers and four booleans, all required and in range. Loading opens the path without blocking,
 * reads only a bounded regular file, and falls back to an empty map on any fault. Saving creates
 * the folder and hands the serialized text to an atomic write.
 */
#include "services/window_state_file.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "base/folders.hpp"
#include "base/xdg.hpp"
#include "services/atomic_file.hpp"

namespace platform::services {
namespace {

using Json = nlohmann::ordered_json;

// Stores into out only when the key holds an integer that fits T. Unsigned JSON values are
// compared with T's maximum, signed ones with both bounds. For T = uint32_t, both 4294967296 and
// -1 are refused, and 3.0 fails the integer test.
template <typename T>
bool read_integer(const Json& record, const char* key, T& out) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_number_integer())
        return false;
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return false;
        out = static_cast<T>(value);
        return true;
    }
    auto value = it->get<std::int64_t>();
    if (value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        value > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        return false;
    }
    out = static_cast<T>(value);
    return true;
}

bool read_bool(const Json& record, const char* key, bool& out) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}

// The && chain stops at the first missing or bad key, and any such key rejects the whole record.
// Keys not listed here are ignored.
std::optional<SavedWindowState> read_record(const Json& record) {
    if (!record.is_object())
        return std::nullopt;
    SavedWindowState state;
    bool complete = read_integer(record, "width", state.width) &&
                    read_integer(record, "height", state.height) &&
                    read_integer(record, "x", state.x) && read_integer(record, "y", state.y) &&
                    read_integer(record, "prev_x", state.prev_x) &&
                    read_integer(record, "prev_y", state.prev_y) &&
                    read_bool(record, "maximized", state.maximized) &&
                    read_bool(record, "visible", state.visible) &&
                    read_bool(record, "decorated", state.decorated) &&
                    read_bool(record, "fullscreen", state.fullscreen);
    if (!complete)
        return std::nullopt;
    return state;
}

Json write_record(const SavedWindowState& state) {
    Json record = Json::object();
    record["width"] = state.width;
    record["height"] = state.height;
    record["x"] = state.x;
    record["y"] = state.y;
    record["prev_x"] = state.prev_x;
    record["prev_y"] = state.prev_y;
    record["maximized"] = state.maximized;
    record["visible"] = state.visible;
    record["decorated"] = state.decorated;
    record["fullscreen"] = state.fullscreen;
    return record;
}

}  // namespace

// Parsing without exceptions yields a discarded value for bad text, which is not an object, so
// malformed JSON gives none. One bad record rejects the whole file rather than just its own entry.
std::optional<WindowStateMap> parse_window_state(std::string_view text) {
    Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object())
        return std::nullopt;
    WindowStateMap states;
    for (auto it = document.begin(); it != document.end(); ++it) {
        auto record = read_record(it.value());
        if (!record)
            return std::nullopt;
        states[it.key()] = *record;
    }
    return states;
}

// Labels are written in std::map order, which is sorted, and each record's keys follow the order
// of write_record.
std::string serialize_window_state(const WindowStateMap& states) {
    Json document = Json::object();
    for (const auto& [label, state] : states)
        document[label] = write_record(state);
    // Labels come from the program, but a label that is not UTF-8 must not abort the save.
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

// The identifier becomes one folder under the configuration base, and the file name sits inside
// that folder.
std::optional<std::filesystem::path> window_state_path(std::string_view identifier,
                                                       std::string_view file_name) {
    auto base = config_base_dir();
    if (!base)
        return std::nullopt;
    return *base / std::string(identifier) / std::string(file_name);
}

WindowStateMap load_window_state(const std::filesystem::path& path) {
    // Opened without blocking and checked before a byte is read: a FIFO in the file's place
    // would stall start-up before any window exists, a link to a device would be read without
    // end, and a huge file would cost its size in memory. None of them is a saved state.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // A missing file, or one that cannot be opened, counts as no saved state.
    if (fd < 0)
        return {};
    std::string text;
    struct stat info {};
    bool readable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    info.st_size <= static_cast<off_t>(kMaxWindowStateFileSize);
    if (readable) {
        // One byte more than allowed, so that a file that grew since fstat is still refused.
        text.resize(kMaxWindowStateFileSize + 1);
        std::size_t filled = 0;
        // Reads until the buffer of limit plus one bytes is full or the file ends. EINTR retries
        // the read, and any other error marks the file unreadable.
        while (filled < text.size()) {
            ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                readable = got == 0;
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        // A file that fills the extra byte is over the limit (for example, 1048577 bytes read) and
        // is refused.
        readable = readable && filled <= kMaxWindowStateFileSize;
        text.resize(filled);
    }
    ::close(fd);
    if (!readable)
        return {};
    // A malformed file also gives an empty map, so one bad record discards every saved window.
    return parse_window_state(text).value_or(WindowStateMap{});
}

Result<void> save_window_state(const std::filesystem::path& path, const WindowStateMap& states) {
    // A folder-creation error is tolerated when the folder exists anyway, so only a missing folder
    // stops the save.
    std::error_code error = create_own_folders(path.parent_path());
    if (error && !std::filesystem::is_directory(path.parent_path())) {
        return fail("cannot create " + path.parent_path().string() + ": " + error.message());
    }
    return write_file_atomically(path, serialize_window_state(states));
}

}  // namespace platform::services
