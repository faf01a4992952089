// The strict JSON reader on any text, and the field readers on what it gives: every outcome
// is a value, and a record's fields are found whatever members surround them.
#include <array>

#include "fuzz_input.hpp"
#include "updater/strict_json.hpp"

namespace {

using platform::updater::FieldName;

constexpr std::array<FieldName, 3> kFields{{{"version"}, {"url", "href"}, {"flags"}}};

void read_value(const nlohmann::ordered_json& value) {
    (void)platform::updater::read_string(value);
    (void)platform::updater::read_bool(value);
    (void)platform::updater::read_string_array(value);
    (void)platform::updater::invalid_type(value, "a string");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = platform::updater::parse_json_keeping_duplicates(fuzz::text_of(data, size));
    if (!parsed)
        return 0;
    read_value(*parsed);
    if (!parsed->is_object())
        return 0;
    auto fields = platform::updater::collect_fields(*parsed, kFields);
    if (!fields)
        return 0;
    fuzz::require(fields->size() == kFields.size(), "one slot per field");
    for (const nlohmann::ordered_json* field : *fields) {
        if (field)
            read_value(*field);
    }
    return 0;
}
