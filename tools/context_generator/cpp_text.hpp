// Writing values as C++ source text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "json_input.hpp"

namespace generator {

// A string literal that holds exactly these bytes (non-printable ones as octal escapes).
std::string cpp_literal(std::string_view text);

// An expression that builds this JSON value as a nlohmann::ordered_json, keys in order.
std::string json_expression(const Json& value);

}  // namespace generator
