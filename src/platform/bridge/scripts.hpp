// The scripts every page of a bridged web view receives, and the pieces the application's
// builder fills in once per process. The texts are compiled into the program.
//
// Threads: any; the texts are constants.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::bridge {

// For the builder. The command-script template holds "__RAW_process_ipc_message_fn__",
// "__TEMPLATE_os_name__", "__TEMPLATE_fetch_channel_data_command__" and
// "__TEMPLATE_invoke_key__"; the first takes message_encoding_function() as it is, the others
// "linux", channel_fetch_command() and the invoke key.
std::string_view command_script_template();
std::string_view message_encoding_function();
std::string_view channel_fetch_command();

enum class FreezePrototype { off, on };

struct WebViewLabels {
    std::string window;
    std::string webview;
};

// The bridge's own scripts in the order they must run, for the top frame: the message
// channel, the bootstrap, the metadata with both labels, and the initialisation around the
// rendered command script.
std::vector<std::string> bridge_scripts(const WebViewLabels& labels,
                                        std::string_view rendered_command_script,
                                        FreezePrototype freeze);

// The parts of bridge_scripts, one by one.
std::string_view message_script();

// The relay of the message channel, for the bridge's own script world (names::script_world)
// in the top frame: the only script that reaches the message handler.
std::string_view message_relay_script();
std::string_view bootstrap_script();
std::string metadata_script(const WebViewLabels& labels);
std::string initialization_script(std::string_view rendered_command_script, FreezePrototype freeze);

// The services' page scripts. The notification script still holds "__TEMPLATE_windows__",
// for the framework to fill with whether the host is Windows.
std::string_view path_service_script();
std::string_view window_drag_script();
std::string_view notification_service_script();
std::string_view opener_service_script();

}  // namespace platform::bridge
