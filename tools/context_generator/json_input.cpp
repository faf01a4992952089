/*
 * Parses a JSON file while refusing repeated keys, then reads its objects through ObjectReader.
 * The reader records every key it is asked for, so finish, called after all reads, can refuse keys
 * nobody asked for. Errors carry the file name and a dotted path built by entry, so a nested
 * reader opened through object reports keys like "bundle.linux.release".
 */
#include "json_input.hpp"

#include <fstream>
#include <sstream>
#include <vector>

namespace generator {

namespace {

// Thrown from the parse callback to abandon parsing. read_json_file catches it and turns it into
// an error naming the key.
struct DuplicateKey {
    std::string key;
};

std::string kind_of(const Json& value) {
    return value.type_name();
}

}  // namespace

Result<Json> read_json_file(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return platform::fail(file.string() + ": cannot be read");
    }
    std::stringstream text;
    text << stream.rdbuf();

    // nlohmann keeps the last of two equal keys; a configuration with a repeated key is a
    // mistake, so every object's keys are tracked while it is parsed.
    std::vector<std::set<std::string>> open_objects;
    // One key set is pushed for each object opened and popped when it closes, so the same key may
    // appear in different objects: {"a":{"a":1}} is accepted while {"a":1,"a":2} is refused.
    // Returning true keeps every parsed value.
    auto refuse_duplicates = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) {
            open_objects.emplace_back();
        } else if (event == Json::parse_event_t::object_end) {
            open_objects.pop_back();
        } else if (event == Json::parse_event_t::key) {
            const std::string& key = parsed.get_ref<const std::string&>();
            if (!open_objects.back().insert(key).second) {
                throw DuplicateKey{key};
            }
        }
        return true;
    };
    try {
        return Json::parse(text.str(), refuse_duplicates);
    } catch (const DuplicateKey& duplicate) {
        return platform::fail(file.string() + ": the key \"" + duplicate.key +
                              "\" is given twice in one object");
    } catch (const Json::exception& error) {
        return platform::fail(file.string() + ": malformed JSON: " + error.what());
    }
}

Result<ObjectReader> ObjectReader::open(const Json& value, std::string file, std::string where) {
    if (!value.is_object()) {
        return platform::fail(file + ": " + (where.empty() ? std::string("top level") : where) +
                              ": expected an object, found " + kind_of(value));
    }
    return ObjectReader(value, std::move(file), std::move(where));
}

std::string ObjectReader::entry(std::string_view key) const {
    if (m_where.empty()) {
        return std::string(key);
    }
    return m_where + "." + std::string(key);
}

platform::Error ObjectReader::error(std::string_view key, std::string_view problem) const {
    return platform::Error(m_file + ": " + entry(key) + ": " + std::string(problem));
}

const Json* ObjectReader::value(std::string_view key) {
    // The key is recorded even when absent, so any lookup, including the optional ones, counts as
    // reading it for finish. The returned pointer points into the reader's JSON and is only valid
    // as long as that JSON lives.
    m_read.emplace(key);
    auto it = m_value->find(key);
    return it == m_value->end() ? nullptr : &*it;
}

Result<std::string> ObjectReader::string(std::string_view key) {
    const Json* found = value(key);
    if (!found) {
        return std::unexpected(error(key, "missing"));
    }
    if (!found->is_string()) {
        return std::unexpected(error(key, "expected a string, found " + kind_of(*found)));
    }
    return found->get<std::string>();
}

Result<std::optional<std::string>> ObjectReader::optional_string(std::string_view key) {
    const Json* found = value(key);
    // Null reads the same as a missing key.
    if (!found || found->is_null()) {
        return std::optional<std::string>();
    }
    if (!found->is_string()) {
        return std::unexpected(error(key, "expected a string or null, found " + kind_of(*found)));
    }
    return std::optional<std::string>(found->get<std::string>());
}

Result<bool> ObjectReader::boolean(std::string_view key, bool fallback) {
    const Json* found = value(key);
    if (!found) {
        return fallback;
    }
    if (!found->is_boolean()) {
        return std::unexpected(error(key, "expected true or false, found " + kind_of(*found)));
    }
    return found->get<bool>();
}

Result<std::uint64_t> ObjectReader::number(std::string_view key) {
    const Json* found = value(key);
    if (!found) {
        return std::unexpected(error(key, "missing"));
    }
    // Only integers written without a minus sign count as unsigned, so -1 and 800.0 are refused as
    // well as 4294967296. The result is a uint64_t but never above UINT32_MAX.
    if (!found->is_number_unsigned() || found->get<std::uint64_t>() > UINT32_MAX) {
        return std::unexpected(error(key, "expected a whole number from 0 to 4294967295"));
    }
    return found->get<std::uint64_t>();
}

Result<std::optional<std::vector<std::string>>> ObjectReader::optional_strings(
    std::string_view key) {
    const Json* found = value(key);
    if (!found) {
        return std::optional<std::vector<std::string>>();
    }
    if (!found->is_array()) {
        return std::unexpected(error(key, "expected a list of strings, found " + kind_of(*found)));
    }
    std::vector<std::string> items;
    for (std::size_t i = 0; i < found->size(); ++i) {
        const Json& item = (*found)[i];
        // Example: ["a", 2] under "icons" fails with "icons: item 1: expected a string, found
        // number", after the reader's path prefix.
        if (!item.is_string()) {
            return std::unexpected(error(
                key, "item " + std::to_string(i) + ": expected a string, found " + kind_of(item)));
        }
        items.push_back(item.get<std::string>());
    }
    return std::optional<std::vector<std::string>>(std::move(items));
}

Result<std::vector<std::string>> ObjectReader::strings(std::string_view key) {
    auto items = TRY(optional_strings(key));
    // An empty list is accepted; only a missing key is an error.
    if (!items) {
        return std::unexpected(error(key, "missing"));
    }
    return std::move(*items);
}

Result<ObjectReader> ObjectReader::object(std::string_view key) {
    // Static so that the reader returned for a missing key can keep pointing at it after this call
    // returns.
    static const Json empty = Json::object();
    const Json* found = value(key);
    return open(found ? *found : empty, m_file, entry(key));
}

Result<void> ObjectReader::finish() const {
    // Only the first unread key is reported.
    for (const auto& [key, unused] : m_value->items()) {
        if (!m_read.contains(key)) {
            return std::unexpected(error(key, "unknown key"));
        }
    }
    return {};
}

}  // namespace generator
