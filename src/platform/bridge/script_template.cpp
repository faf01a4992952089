/*
 * Fills the page scripts' placeholders. render_command_script gives render_script_template the
 * four values the command script needs.
 */
#include "bridge/script_template.hpp"

#include <nlohmann/json.hpp>

#include "bridge/scripts.hpp"
#include "bridge/text.hpp"

namespace platform::bridge {
namespace {

std::string json_string(std::string_view text) {
    // Makes a JSON string literal, so linux becomes "linux" with its quotes, ready for the
    // template form.
    return nlohmann::json(std::string(text)).dump();
}

}  // namespace

std::string render_script_template(std::string_view text,
                                   const std::vector<TemplateValue>& values) {
    std::string out(text);
    for (const auto& [placeholder, value] : values) {
        // The prefix alone decides the form: a raw value goes in verbatim, and any other value
        // goes through script_json_value.
        std::string replacement =
            placeholder.starts_with("__RAW_") ? value : script_json_value(value);
        // The search resumes after the inserted text, so a value that holds its own placeholder is
        // not expanded again. Values are applied in list order, so a later placeholder inside an
        // earlier value still gets filled.
        for (std::size_t at = out.find(placeholder); at != std::string::npos;
             at = out.find(placeholder, at + replacement.size())) {
            out.replace(at, placeholder.size(), replacement);
        }
    }
    return out;
}

std::string render_command_script(std::string_view invoke_key) {
    return render_script_template(
        command_script_template(),
        {{"__RAW_process_ipc_message_fn__", std::string(message_encoding_function())},
         {"__TEMPLATE_os_name__", json_string("linux")},
         {"__TEMPLATE_fetch_channel_data_command__", json_string(channel_fetch_command())},
         {"__TEMPLATE_invoke_key__", json_string(invoke_key)}});
}

}  // namespace platform::bridge
