/*
 * Turns a call's result into what the page receives. On the private scheme it is a 200 response
 * whose outcome header says ok or error. On the fallback path it is a script that calls
 * runCallback on the bridge global, with the call's error id for failures and its callback id for
 * successes. A large structured JSON or byte success is pushed into the ChannelQueue, and the
 * script has the page fetch it back by number with the channel fetch command. A full queue becomes
 * an error callback.
 */
#include "bridge/answers.hpp"

#include "bridge/names.hpp"
#include "bridge/request_checks.hpp"
#include "bridge/text.hpp"

namespace platform::bridge {

namespace {

// Built once, on the first call, as window["…"] around names::bridge_global; every script here
// reaches the page's bridge object through it.
const std::string& bridge_expression() {
    static const std::string text = "window[\"" + std::string(names::bridge_global) + "\"]";
    return text;
}

// The value expression is pasted in as is, so callers pass valid script text. For example, id 7
// with "null" gives a script ending in .runCallback(7, null);.
std::string run_callback(std::uint32_t id, std::string_view value_expression) {
    std::string script = bridge_expression();
    script += ".runCallback(";
    script += std::to_string(id);
    script += ", ";
    script += value_expression;
    script += ");";
    return script;
}

// Only the first character decides, so a huge string or number stays inline, and text with leading
// whitespace counts as not structured.
bool is_structured(std::string_view json_text) {
    return json_text.starts_with('{') || json_text.starts_with('[');
}

// The page asks for the queued answer with the channel command and settles the call with it.
std::string fetch_script(std::uint32_t callback, std::uint64_t id, CallResult::Kind kind) {
    // The bytes of a raw answer come back as an array of numbers on the fallback path.
    std::string value = kind == CallResult::Kind::bytes_ok
                            ? "value instanceof ArrayBuffer ? value : new Uint8Array(value).buffer"
                            : "value";
    // The queue number travels as decimal text in the channel id header, which fetch_from_channel
    // parses back before taking the entry.
    Json options = {{"headers", {{std::string(names::channel_id_header), std::to_string(id)}}}};
    std::string script = "(() => { const bridge = " + bridge_expression() + "; bridge.invoke(";
    script += to_json_text(Json(std::string(names::channel_fetch_command)));
    script += ", null, " + to_json_text(options) + ").then((value) => bridge.runCallback(";
    script +=
        std::to_string(callback) + ", " + value + "), (failure) => console.error(failure)); })();";
    return script;
}

// The call fails as any command's error would; what is already queued stays.
std::string queue_full_script(const FallbackCall& call) {
    return run_callback(call.error,
                        script_json_value(to_json_text(Json(std::string(kQueueFullText)))));
}

}  // namespace

// Every kind gets status 200; only the outcome header tells a failure from a success. The result
// is taken by value so raw bytes move into the body.
SchemeResponse scheme_answer(CallResult result) {
    SchemeResponse response;
    response.status = 200;
    response.headers = cors_headers();
    switch (result.kind) {
        case CallResult::Kind::json_ok:
            response.headers.emplace_back(std::string(names::outcome_header), "ok");
            response.content_type = "application/json";
            response.body.assign(result.json_text.begin(), result.json_text.end());
            break;
        case CallResult::Kind::bytes_ok:
            response.headers.emplace_back(std::string(names::outcome_header), "ok");
            response.content_type = "application/octet-stream";
            response.body = std::move(result.bytes);
            break;
        case CallResult::Kind::error:
            response.headers.emplace_back(std::string(names::outcome_header), "error");
            response.content_type = "application/json";
            response.body.assign(result.json_text.begin(), result.json_text.end());
            break;
    }
    return response;
}

std::string fallback_answer_script(const FallbackCall& call, CallResult result,
                                   ChannelQueue& queue) {
    // Errors are never queued; they always go straight to the error callback.
    if (result.kind == CallResult::Kind::error) {
        return run_callback(call.error, script_json_value(result.json_text));
    }
    // The answer to a channel fetch must go inline, or fetching a queued answer would queue it
    // again. A call marked custom_protocol_blocked is also kept off the channel.
    const bool channel_allowed =
        call.cmd != names::channel_fetch_command && !call.custom_protocol_blocked;

    if (result.kind == CallResult::Kind::json_ok) {
        if (!channel_allowed || !is_structured(result.json_text) ||
            result.json_text.size() <= kMaxInlineJsonBytes) {
            return run_callback(call.callback, script_json_value(result.json_text));
        }
        // The result is moved into the queue and is not used here afterwards.
        std::optional<std::uint64_t> id = queue.push(call.webview_label, std::move(result));
        if (!id)
            return queue_full_script(call);
        return fetch_script(call.callback, *id, CallResult::Kind::json_ok);
    }

    // Without the channel, bytes reach the page as a plain array of numbers, not an ArrayBuffer.
    if (!channel_allowed)
        return run_callback(call.callback, byte_array_text(result.bytes));
    // Up to 1023 bytes are sent inline as an ArrayBuffer; 1024 or more are queued.
    if (result.bytes.size() <= kMaxInlineRawBytes) {
        return run_callback(call.callback,
                            "new Uint8Array(" + byte_array_text(result.bytes) + ").buffer");
    }
    std::optional<std::uint64_t> id = queue.push(call.webview_label, std::move(result));
    if (!id)
        return queue_full_script(call);
    return fetch_script(call.callback, *id, CallResult::Kind::bytes_ok);
}

// JSON-encoding the text keeps quotes and line breaks in it inside the string literal.
std::string console_error_script(std::string_view text) {
    return "console.error(" + to_json_text(Json(std::string(text))) + ");";
}

}  // namespace platform::bridge
