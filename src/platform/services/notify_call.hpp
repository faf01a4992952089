// One Notify call of org.freedesktop.Notifications on the session bus: its arguments, and
// the background sender that sends it. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GVariant GVariant;

namespace platform {

// The arguments of Notify, in the interface's order.
struct NotifyCall {
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::int32_t expire_timeout = -1;  // the server's default
};

// A notification from the program `executable_name`, which also names its icon.
NotifyCall make_notify_call(const std::string& executable_name, std::string title,
                            std::string body);

// The body as a server that reads markup in it must get it to show this text: "&", "<" and
// ">" written as entities. A summary is never read as markup and is sent as it stands.
std::string escape_body_markup(std::string_view text);

// The call's parameters as "(susssasa{sv}i)"; a new floating reference. Texts that are not
// UTF-8, or hold NUL, are repaired (base/utf8.hpp, NUL replaced), since the bus refuses them.
GVariant* notify_parameters(const NotifyCall& call);

// Sends the call in the background and returns at once; the reply and any error are
// dropped. No thread waits for the reply, so a server that never answers delays nothing.
// The server's capabilities are asked once (again after its name changes owner): when it
// announces "body-markup" the body goes out escaped, so that page text stays text.
void send_notification(NotifyCall call);

}  // namespace platform
