// Reading the generator's JSON inputs strictly: a malformed file, a key given twice, a key
// the format does not know or a value of the wrong kind fails with a message that names the
// file and the entry, so that a broken input stops the build where it is.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace generator {

using Json = nlohmann::ordered_json;
using platform::Result;

Result<Json> read_json_file(const std::filesystem::path& file);

// Reads one JSON object; `where` names it in messages ("file: where: ...").
class ObjectReader {
public:
    static Result<ObjectReader> open(const Json& value, std::string file, std::string where);

    Result<std::string> string(std::string_view key);
    Result<std::optional<std::string>> optional_string(std::string_view key);
    Result<bool> boolean(std::string_view key, bool fallback);
    Result<std::uint64_t> number(std::string_view key);
    Result<std::vector<std::string>> strings(std::string_view key);
    Result<std::optional<std::vector<std::string>>> optional_strings(std::string_view key);
    // The raw value, or nullptr when absent.
    const Json* value(std::string_view key);
    // A nested object; absent is an empty object.
    Result<ObjectReader> object(std::string_view key);

    // Fails when the object holds a key that none of the calls above asked for.
    Result<void> finish() const;

    const std::string& file() const { return m_file; }
    std::string entry(std::string_view key) const;
    platform::Error error(std::string_view key, std::string_view problem) const;

private:
    ObjectReader(const Json& value, std::string file, std::string where)
        : m_value(&value), m_file(std::move(file)), m_where(std::move(where)) {}

    const Json* m_value;
    std::string m_file;
    std::string m_where;
    std::set<std::string, std::less<>> m_read;
};

}  // namespace generator
