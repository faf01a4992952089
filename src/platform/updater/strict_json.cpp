#include "updater/strict_json.hpp"

#include <utility>

#include "base/json_nesting.hpp"

namespace platform::updater {
namespace {

using Json = nlohmann::ordered_json;

// Builds the tree from parser events. An object's members are gathered in a list of their
// own while it is open and moved into its underlying vector, sized once, when it closes:
// that is the one way to keep a second member of the same name, and it never copies a
// member (the vector's own growth would copy every earlier member, keys being const).
class KeepDuplicatesBuilder final : public nlohmann::json_sax<Json> {
public:
    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool value) override { return add(Json(value)); }
    bool number_integer(number_integer_t value) override { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
    bool string(string_t& value) override { return add(Json(std::move(value))); }
    bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t) override {
        open(Json::object());
        m_members.emplace_back();
        return true;
    }
    bool end_object() override {
        using Members = Json::object_t::Container;
        auto& members = static_cast<Members&>(m_open.back()->get_ref<Json::object_t&>());
        auto& gathered = m_members.back();
        members.reserve(gathered.size());
        for (auto& [key, value] : gathered)
            members.emplace_back(std::move(key), std::move(value));
        m_members.pop_back();
        m_open.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        open(Json::array());
        return true;
    }
    bool end_array() override {
        m_open.pop_back();
        return true;
    }

    bool key(string_t& value) override {
        m_key = std::move(value);
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        m_error = e.what();
        return false;
    }

    Json take_root() { return std::move(m_root); }
    const std::string& error() const { return m_error; }

private:
    // Where `value` now lives. It stays there while it is open: only the innermost open
    // container grows, and moving a member list does not move its elements.
    Json* insert(Json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        auto& gathered = m_members.back();
        gathered.emplace_back(std::move(m_key), std::move(value));
        return &gathered.back().second;
    }

    bool add(Json value) {
        insert(std::move(value));
        return true;
    }

    void open(Json container) { m_open.push_back(insert(std::move(container))); }

    Json m_root;
    std::vector<Json*> m_open;
    // The members of each open object, innermost last.
    std::vector<std::vector<std::pair<std::string, Json>>> m_members;
    std::string m_key;
    std::string m_error;
};

// Never throws: a string from elsewhere than this parser may hold invalid UTF-8.
std::string text_of(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + text_of(value) + "`";
        case Json::value_t::number_float:
            return "floating point `" + text_of(value) + "`";
        case Json::value_t::string:
            return "string " + text_of(value);
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::binary:
            return "byte array";
        case Json::value_t::discarded:
            break;
    }
    return "value";
}

}  // namespace

Result<Json> parse_json_keeping_duplicates(std::string_view text) {
    // Copying or comparing the tree recurses once per level: deep text is refused before
    // anything is built.
    TRY_VOID(check_json_nesting(text));
    KeepDuplicatesBuilder builder;
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
    if (!ok)
        return fail(builder.error().empty() ? "invalid JSON" : builder.error());
    return builder.take_root();
}

Result<std::vector<const Json*>> collect_fields(const Json& object,
                                                std::span<const FieldName> fields) {
    if (!object.is_object())
        return std::unexpected(invalid_type(object, "a map"));
    std::vector<const Json*> found(fields.size(), nullptr);
    for (const auto& [key, value] : object.items()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const FieldName& field = fields[i];
            if (key != field.name && (field.alias.empty() || key != field.alias))
                continue;
            if (found[i])
                return fail("duplicate field `" + std::string(field.name) + "`");
            found[i] = &value;
            break;
        }
    }
    return found;
}

Error invalid_type(const Json& value, std::string_view expected) {
    return Error("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Result<std::string> read_string(const Json& value) {
    if (!value.is_string())
        return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

Result<bool> read_bool(const Json& value) {
    if (!value.is_boolean())
        return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Result<std::vector<std::string>> read_string_array(const Json& value) {
    if (!value.is_array())
        return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<std::string> out;
    for (const auto& item : value)
        out.push_back(TRY(read_string(item)));
    return out;
}

}  // namespace platform::updater
