/*
 * Reads named arguments from a command's call body and builds the error texts sent back to the
 * page. member finds the key in the JSON body and applies the presence rules, and read_string and
 * read_u32 then check the value's type. As a result, an optional argument may yield an empty
 * optional, while a required one yields a value or a failure. Every failure text opens with
 * invalid_args' prefix naming the key and command, and describe names the offending value.
 * truncate_chars stands apart and cuts UTF-8 text by scalar count.
 */
#include "command_arguments.hpp"

namespace shell {
namespace {

using Json = platform::bridge::Json;

std::string invalid_args(std::string_view key, std::string_view command,
                         const std::string& reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + reason;
}

// A scalar is shown with its dumped text, as in integer `5`; arrays and objects are named by kind
// only.
std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::string:
            return "string " + value.dump();
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

// The member `key` of the body: none when absent (or, for optional arguments, null), or the
// failure text of the first rule it breaks.
platform::Result<const Json*> member(const platform::bridge::CallBody& body,
                                     std::string_view command, std::string_view key,
                                     Presence presence) {
    const Json* json = std::get_if<Json>(&body);
    if (!json) {
        return platform::fail(invalid_args(key, command,
                                           "command " + std::string(command) +
                                               " expected a value for key " + std::string(key) +
                                               " but the IPC call used a bytes payload"));
    }
    const Json* found = nullptr;
    // A body that is not an object has no members, so the key counts as absent.
    if (json->is_object()) {
        auto it = json->find(std::string(key));
        if (it != json->end())
            found = &*it;
    }
    if (!found) {
        if (presence == Presence::optional)
            return nullptr;
        return platform::fail(invalid_args(
            key, command,
            "command " + std::string(command) + " missing required key " + std::string(key)));
    }
    // A null under a required key is returned as found, so the reader refuses it by type, giving
    // "invalid type: null, expected a string".
    if (found->is_null() && presence == Presence::optional)
        return nullptr;
    return found;
}

}  // namespace

platform::Result<std::optional<std::string>> read_string(const platform::bridge::CallBody& body,
                                                         std::string_view command,
                                                         std::string_view key, Presence presence) {
    const Json* value = TRY(member(body, command, key, presence));
    if (!value)
        return std::optional<std::string>();
    if (!value->is_string()) {
        return platform::fail(invalid_args(
            key, command, "invalid type: " + describe(*value) + ", expected a string"));
    }
    return std::optional<std::string>(value->get<std::string>());
}

platform::Result<std::optional<std::uint32_t>> read_u32(const platform::bridge::CallBody& body,
                                                        std::string_view command,
                                                        std::string_view key, Presence presence) {
    const Json* value = TRY(member(body, command, key, presence));
    if (!value)
        return std::optional<std::uint32_t>();
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        // 4294967295 passes, while 4294967296 is refused as an invalid value.
        if (number <= UINT32_MAX)
            return std::optional<std::uint32_t>(std::uint32_t(number));
        return platform::fail(
            invalid_args(key, command, "invalid value: " + describe(*value) + ", expected u32"));
    }
    if (value->is_number_integer()) {
        // Only negative numbers are signed here.
        return platform::fail(
            invalid_args(key, command, "invalid value: " + describe(*value) + ", expected u32"));
    }
    // Anything else, including floats such as 1.0, strings and booleans, is a type error.
    return platform::fail(
        invalid_args(key, command, "invalid type: " + describe(*value) + ", expected u32"));
}

void truncate_chars(std::string& destination, std::string_view source, std::size_t limit) {
    std::size_t count = 0;
    std::size_t end = 0;
    // The loop stops at the lead byte of scalar limit+1, so no scalar is split. For "héllo" with
    // limit 2, it counts h and é, breaks at the first l, and appends "hé". A limit of 0 appends
    // nothing, and whatever destination already held is kept.
    while (end < source.size()) {
        // A scalar value starts at every byte that is not a continuation byte.
        if ((static_cast<unsigned char>(source[end]) & 0xC0) != 0x80) {
            if (count == limit)
                break;
            ++count;
        }
        ++end;
    }
    destination.append(source.substr(0, end));
}

}  // namespace shell
