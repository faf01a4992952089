// Loads the public conformance suites. The files come from JavaScript test suites and hold
// lone UTF-16 surrogate escapes, which a web page's URL APIs read as U+FFFD; the loader does
// the same before handing the text to the JSON reader, which refuses lone surrogates.
#pragma once

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace url_tests {

inline std::string conformance_path(const std::string& relative) {
    return std::string(BRIVAN_CONFORMANCE_DIR) + "/" + relative;
}

inline bool is_surrogate_escape(const std::string& text, size_t pos, bool high) {
    if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u')
        return false;
    const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos + 2])));
    const char second = static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos + 3])));
    if (first != 'd')
        return false;
    return high ? (second >= '8' && second <= 'b') : (second >= 'c' && second <= 'f');
}

// Replaces each unpaired "\uD800".."\uDFFF" escape with "\uFFFD".
inline std::string replace_lone_surrogates(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        if (is_surrogate_escape(text, i, true)) {
            if (is_surrogate_escape(text, i + 6, false)) {
                out.append(text, i, 12);
                i += 11;
            } else {
                out += "\\uFFFD";
                i += 5;
            }
            continue;
        }
        if (is_surrogate_escape(text, i, false)) {
            out += "\\uFFFD";
            i += 5;
            continue;
        }
        out += text[i];
    }
    return out;
}

inline nlohmann::json load_conformance(const std::string& relative) {
    std::ifstream file(conformance_path(relative), std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + conformance_path(relative));
    std::stringstream text;
    text << file.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

}  // namespace url_tests
