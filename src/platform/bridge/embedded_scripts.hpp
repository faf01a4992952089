// The page scripts as compiled into the program, with the bridge's names filled in. Each
// constant holds one file of scripts/; the functions of scripts.hpp put them together.
#pragma once

#include <string_view>

namespace platform::bridge::embedded {

extern const std::string_view message_js;
extern const std::string_view message_relay_js;
extern const std::string_view bootstrap_js;
extern const std::string_view metadata_js;
extern const std::string_view freeze_prototype_js;
extern const std::string_view pattern_js;
extern const std::string_view encode_message_js;
extern const std::string_view command_js;
extern const std::string_view core_js;
extern const std::string_view event_js;
extern const std::string_view path_js;
extern const std::string_view window_drag_js;
extern const std::string_view notification_js;
extern const std::string_view opener_js;

}  // namespace platform::bridge::embedded
