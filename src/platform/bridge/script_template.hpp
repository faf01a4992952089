// Filling the page scripts' placeholders, once per process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::bridge {

struct TemplateValue {
    std::string placeholder;  // the whole placeholder, e.g. "__TEMPLATE_os_name__"
    std::string value;        // "__TEMPLATE_": the value as JSON text; "__RAW_": the text itself
};

// Each "__TEMPLATE_<name>__" becomes JSON.parse('…') around the value's JSON text (backslashes
// and single quotes escaped), each "__RAW_<name>__" its text; every occurrence is replaced.
std::string render_script_template(std::string_view text, const std::vector<TemplateValue>& values);

// The command script with the message-encoding function, the operating system "linux", the
// channel-fetch command and `invoke_key` filled in.
std::string render_command_script(std::string_view invoke_key);

}  // namespace platform::bridge
