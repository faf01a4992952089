/*
 * Produces C++ source text that rebuilds a byte string or a JSON value exactly. cpp_literal
 * escapes bytes for a string literal, and json_expression walks a JSON value recursively, using
 * cpp_literal for every string and key.
 */
#include "cpp_text.hpp"

#include <cstdio>

namespace generator {

std::string cpp_literal(std::string_view text) {
    std::string literal = "\"";
    for (unsigned char c : text) {
        // Quote and backslash are the only printable bytes that need a backslash. Byte 0x7f and
        // every byte from 0x80 up are escaped like control bytes.
        if (c == '"' || c == '\\') {
            literal.push_back('\\');
            literal.push_back(static_cast<char>(c));
        } else if (c >= 0x20 && c < 0x7f) {
            literal.push_back(static_cast<char>(c));
        } else {
            // Always three octal digits, so that a following digit is never taken in.
            char escape[5];
            // Example: a newline followed by "7" becomes \0127, which a compiler reads as the
            // escape \012 followed by the digit 7.
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            literal += escape;
        }
    }
    literal.push_back('"');
    return literal;
}

std::string json_expression(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "nlohmann::ordered_json(nullptr)";
        case Json::value_t::boolean:
            return value.get<bool>() ? "nlohmann::ordered_json(true)"
                                     : "nlohmann::ordered_json(false)";
        case Json::value_t::number_unsigned:
            return "nlohmann::ordered_json(std::uint64_t{" +
                   std::to_string(value.get<std::uint64_t>()) + "u})";
        case Json::value_t::number_integer:
            return "nlohmann::ordered_json(std::int64_t{" +
                   std::to_string(value.get<std::int64_t>()) + "})";
        case Json::value_t::number_float: {
            char number[40];
            // %.17g prints enough digits for the double to read back as the same value.
            std::snprintf(number, sizeof number, "%.17g", value.get<double>());
            return std::string("nlohmann::ordered_json(") + number + ")";
        }
        case Json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            // The length is passed with the literal so that a string holding a zero byte keeps
            // everything after it.
            return "nlohmann::ordered_json(std::string(" + cpp_literal(text) + ", " +
                   std::to_string(text.size()) + "))";
        }
        case Json::value_t::array: {
            if (value.empty()) {
                return "nlohmann::ordered_json::array()";
            }
            std::string expression = "nlohmann::ordered_json::array({";
            bool first = true;
            for (const Json& item : value) {
                expression += (first ? "" : ", ") + json_expression(item);
                first = false;
            }
            return expression + "})";
        }
        case Json::value_t::object: {
            if (value.empty()) {
                return "nlohmann::ordered_json::object()";
            }
            std::string expression = "nlohmann::ordered_json::object({";
            bool first = true;
            // Keys are written in the order items() yields them, each as a {key, value} pair in
            // the initializer list.
            for (const auto& [key, item] : value.items()) {
                expression += std::string(first ? "" : ", ") + "{std::string(" + cpp_literal(key) +
                              ", " + std::to_string(key.size()) + "), " + json_expression(item) +
                              "}";
                first = false;
            }
            return expression + "})";
        }
        // Any other type, such as binary, is written as null.
        default:
            return "nlohmann::ordered_json(nullptr)";
    }
}

}  // namespace generator
