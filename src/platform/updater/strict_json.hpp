// JSON records read strictly: a member named twice is an error, not silently dropped.
// nlohmann's own parser keeps only one of two equal keys, so the text is parsed here into a
// tree that keeps every member in order, and records are read from that tree field by field.
// Any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace platform::updater {

// Parses one JSON text. Objects keep every member in the order given, duplicates included,
// so a record reader can refuse them. Text nested deeper than kMaxJsonNesting is refused
// with check_json_nesting()'s error before a tree is built. Lookups by key (operator[], find) see
// the first one; readers iterate the members instead.
Result<nlohmann::ordered_json> parse_json_keeping_duplicates(std::string_view text);

// One field of a record: its name and an optional second name accepted for it.
struct FieldName {
    std::string_view name;
    std::string_view alias = {};
};

// The members of `object` that belong to `fields`, one slot per field in the same order
// (null when absent). Members of other names are ignored. A field given twice, under either
// of its names, fails with "duplicate field `<name>`".
Result<std::vector<const nlohmann::ordered_json*>> collect_fields(
    const nlohmann::ordered_json& object, std::span<const FieldName> fields);

// "invalid type: <what the value is>, expected <expected>", as every record reader words it.
Error invalid_type(const nlohmann::ordered_json& value, std::string_view expected);

// Field readers; each refuses a value of another type with invalid_type().
Result<std::string> read_string(const nlohmann::ordered_json& value);
Result<bool> read_bool(const nlohmann::ordered_json& value);
Result<std::vector<std::string>> read_string_array(const nlohmann::ordered_json& value);

}  // namespace platform::updater
