// One page command on its way from the bridge to whoever handles it, and the one-shot
// resolver through which it is answered.
//
// Threads: an Invocation is made and dispatched on the main thread; its Resolver may be
// copied to and used from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "acl/grant_table.hpp"

namespace platform::bridge {

// Header names as the engine or the page wrote them, in arrival order.
using Headers = std::vector<std::pair<std::string, std::string>>;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// The arguments of a call: a JSON value, or raw bytes when the page sent an
// "application/octet-stream" body.
using CallBody = std::variant<Json, Bytes>;

// The JSON text of a value. Text that is not valid UTF-8 is written with U+FFFD in place of
// the bad bytes instead of failing, so a handler's answer always reaches the page.
std::string to_json_text(const Json& value);

// What a handler hands back: success with JSON text, success with raw bytes, or an error
// value (a refusal or a failed command is a JSON string).
struct CallResult {
    enum class Kind { json_ok, bytes_ok, error };
    Kind kind = Kind::json_ok;
    std::string json_text;  // json_ok: the result; error: the error value as JSON text
    Bytes bytes;            // bytes_ok

    static CallResult ok_json(std::string text) { return {Kind::json_ok, std::move(text), {}}; }
    static CallResult ok_bytes(Bytes data) { return {Kind::bytes_ok, {}, std::move(data)}; }
    static CallResult error(const Json& value) { return {Kind::error, to_json_text(value), {}}; }
};

// Answers one call at most once. Copies share the one answer; any thread may use it, and
// the bridge carries the answer to the main thread where the web engine request finishes.
// A call whose every copy is dropped unanswered is never answered.
class Resolver {
public:
    using Sink = std::function<void(CallResult)>;

    Resolver() = default;
    explicit Resolver(Sink sink);

    void resolve(const Json& value);  // success, the value's JSON text
    void resolve_bytes(Bytes data);   // success, raw bytes
    void reject(const Json& value);   // failure with this error value
    void reject_text(std::string_view text) { reject(Json(std::string(text))); }
    void answer(CallResult result);  // any of the above, already formed

    // True once an answer was given (by any copy).
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

struct Invocation {
    std::string command;  // for a service call, the service's own command name
    CallBody body;
    std::string webview_label;
    std::string window_label;
    Headers headers;
    std::vector<acl::CommandGrant> grants;
    Resolver resolver;
};

}  // namespace platform::bridge
