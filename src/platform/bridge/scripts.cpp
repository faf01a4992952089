/*
 * Hands out the embedded page scripts and assembles each web view's set. bridge_scripts gives four
 * scripts in a fixed order: message, bootstrap, the metadata script with the view's labels, and
 * the initialization script. The initialization script wraps an already rendered command script,
 * such as render_command_script's output, between the pattern code and the core and event code,
 * all in one function.
 */
#include "bridge/scripts.hpp"

#include "bridge/embedded_scripts.hpp"
#include "bridge/invocation.hpp"
#include "bridge/names.hpp"

namespace platform::bridge {

namespace {

// The search resumes after the inserted value, so a value that holds the placeholder is not
// replaced again.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace

std::string_view command_script_template() {
    return embedded::command_js;
}

std::string_view message_encoding_function() {
    return embedded::encode_message_js;
}

std::string_view channel_fetch_command() {
    return names::channel_fetch_command;
}

std::string_view message_script() {
    return embedded::message_js;
}

std::string_view message_relay_script() {
    return embedded::message_relay_js;
}

std::string_view bootstrap_script() {
    return embedded::bootstrap_js;
}

std::string metadata_script(const WebViewLabels& labels) {
    std::string script(embedded::metadata_js);
    // Each label becomes a JSON string literal, so quotes or backslashes in it still give a valid
    // string, and bad UTF-8 is replaced rather than thrown.
    replace_all(script, "__BRIDGE_window_label__", to_json_text(Json(labels.window)));
    replace_all(script, "__BRIDGE_webview_label__", to_json_text(Json(labels.webview)));
    return script;
}

std::string initialization_script(std::string_view rendered_command_script,
                                  FreezePrototype freeze) {
    // One immediately invoked function keeps the top-level declarations of the joined scripts
    // local to it.
    std::string script = "(function () {\n";
    // When on, the freeze script comes first, so it runs before every other part.
    if (freeze == FreezePrototype::on)
        script += embedded::freeze_prototype_js;
    script += embedded::pattern_js;
    script += rendered_command_script;
    // The newline stops core code from joining a command script whose last line is a line comment,
    // which would silence it.
    script += "\n";
    script += embedded::core_js;
    script += embedded::event_js;
    script += "})();\n";
    return script;
}

std::vector<std::string> bridge_scripts(const WebViewLabels& labels,
                                        std::string_view rendered_command_script,
                                        FreezePrototype freeze) {
    // The order of the list is the order of the scripts: message, bootstrap, metadata,
    // initialization.
    return {std::string(message_script()), std::string(bootstrap_script()), metadata_script(labels),
            initialization_script(rendered_command_script, freeze)};
}

std::string_view path_service_script() {
    return embedded::path_js;
}

std::string_view window_drag_script() {
    return embedded::window_drag_js;
}

std::string_view notification_service_script() {
    return embedded::notification_js;
}

std::string_view opener_service_script() {
    return embedded::opener_js;
}

}  // namespace platform::bridge
