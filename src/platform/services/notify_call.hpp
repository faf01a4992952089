// One Notify call of org.freedesktop.Notifications on the session bus: its arguments, and
// the background sender that sends it. Any thread.
#pragma once

#include <cstdint>
#include <string>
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

// The call's parameters as "(susssasa{sv}i)"; a new floating reference. Texts that are not
// UTF-8 are repaired, since the bus refuses them.
GVariant* notify_parameters(const NotifyCall& call);

// Sends the call in the background and returns at once; the reply and any error are
// dropped. No thread waits for the reply, so a server that never answers delays nothing.
void send_notification(NotifyCall call);

}  // namespace platform
