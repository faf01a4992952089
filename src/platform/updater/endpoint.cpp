/*
 * Fills placeholders in an update endpoint. Only the current version is percent-encoded; target,
 * arch and bundle type go in as given. Each variable's encoded placeholder is replaced everywhere
 * before any literal one.
 */
#include "updater/endpoint.hpp"

#include <array>

namespace platform::updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a value holding its own placeholder is not
    // replaced again: "{{arch}}" replaced by "{{arch}}" stops after one pass.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string encode_version_for_url(std::string_view version) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : version) {
        const auto byte = static_cast<unsigned char>(c);
        // "1.2.0+build" becomes "1.2.0%2Bbuild" and byte 0xC3 becomes "%C3". Space and '%' stay as
        // they are.
        if (byte < 0x20 || byte >= 0x7f || c == '+') {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

std::string fill_endpoint_variables(std::string_view endpoint, const EndpointVariables& vars) {
    const std::string version = encode_version_for_url(vars.current_version);
    const std::array<std::pair<std::string_view, std::string_view>, 4> values{{
        {"current_version", version},
        {"target", vars.target},
        {"arch", vars.arch},
        {"bundle_type", vars.bundle_type},
    }};
    std::string text(endpoint);
    for (const auto& [name, value] : values)
        replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
    for (const auto& [name, value] : values)
        replace_all(text, "{{" + std::string(name) + "}}", value);
    return text;
}

}  // namespace platform::updater
