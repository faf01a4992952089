/*
 * Maps a local content URL to the file path it names, and a path to the content type it is served
 * with. Both are plain string work; command_from_uri strips and decodes the URL.
 */
#include "bridge/local_content.hpp"

#include <array>
#include <utility>

#include "bridge/request_checks.hpp"

namespace platform::bridge {

std::string local_file_path(std::string_view uri) {
    std::string path = "/" + command_from_uri(uri);
    if (path.ends_with('/'))
        path += "index.html";
    return path;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
        {".html", "text/html"},        {".htm", "text/html"},
        {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},          {".json", "application/json"},
        {".map", "application/json"},  {".svg", "image/svg+xml"},
        {".png", "image/png"},         {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
        {".webp", "image/webp"},       {".ico", "image/vnd.microsoft.icon"},
        {".wasm", "application/wasm"}, {".txt", "text/plain"},
        {".xml", "application/xml"},   {".pdf", "application/pdf"},
        {".woff", "font/woff"},        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},          {".otf", "font/otf"},
    }};
    // Only the last segment is searched for a dot, so "/v1.2/readme" has no extension and is sent
    // as octet-stream.
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return "application/octet-stream";
    // The extension keeps its dot and is lowercased for ASCII only: "logo.PNG" gives ".png", and
    // "a.tar.gz" gives ".gz", which is not in the table.
    std::string extension(name.substr(dot));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& [suffix, type] : types) {
        if (extension == suffix)
            return type;
    }
    return "application/octet-stream";
}

}  // namespace platform::bridge
