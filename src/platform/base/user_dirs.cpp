#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "base/xdg.hpp"

namespace platform {
namespace {

std::string_view trim(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A "$HOME/" value names a folder below the home folder. Joining an absolute rest would
// replace the home folder ("$HOME//etc" would be "/etc"), and ".." would climb out of it, so
// the rest is taken as relative and a value that climbs is not used.
std::optional<std::filesystem::path> under_home(const std::filesystem::path& home,
                                                std::string_view rest) {
    auto relative =
        std::filesystem::path(rest.substr(std::min(rest.find_first_not_of('/'), rest.size())));
    for (const auto& part : relative) {
        if (part == "..")
            return std::nullopt;
    }
    if (relative.empty())
        return std::nullopt;
    return home / relative;
}

// The value of one line, or none when the line does not name the Downloads folder usably.
std::optional<std::filesystem::path> download_line(std::string_view line,
                                                   const std::filesystem::path& home) {
    auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    if (trim(line.substr(0, equals)) != "XDG_DOWNLOAD_DIR")
        return std::nullopt;
    auto value = trim(line.substr(equals + 1));
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::nullopt;
    value = value.substr(1, value.size() - 2);

    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\') {
            // A backslash before the closing quote escapes it: the value never ends.
            if (++i == value.size())
                return std::nullopt;
        }
        unescaped += value[i];
    }
    constexpr std::string_view kHome = "$HOME/";
    if (unescaped == kHome)
        return std::nullopt;
    if (unescaped.starts_with(kHome))
        return under_home(home, std::string_view(unescaped).substr(kHome.size()));
    if (unescaped.starts_with('/'))
        return std::filesystem::path(unescaped);
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> download_dir_from(std::string_view text,
                                                       const std::filesystem::path& home) {
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // A file saved by an editor on another system ends its lines with "\r\n".
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (auto dir = download_line(line, home))
            return dir;
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> download_dir() {
    auto home = home_dir();
    auto config = config_base_dir();
    if (!home || !config)
        return std::nullopt;
    std::ifstream file(*config / "user-dirs.dirs", std::ios::binary);
    if (!file)
        return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    return download_dir_from(text.str(), *home);
}

}  // namespace platform
