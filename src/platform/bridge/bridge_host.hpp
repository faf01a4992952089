// What the bridge needs from the application that hosts it. The application framework
// implements this; the bridge knows nothing of windows or services beyond it.
//
// Threads: every member is called on the main thread, except local_file, which may be called
// from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acl/grant_table.hpp"
#include "bridge/invocation.hpp"

namespace platform::bridge {

enum class ServiceDispatch { not_found, not_handled, handled };

struct GrantAnswer {
    std::optional<std::vector<acl::CommandGrant>> grants;
    bool checks_app_commands = true;
};

class BridgeHost {
public:
    virtual ~BridgeHost() = default;

    // The per-process invoke key that every call must carry back.
    virtual const std::string& invoke_key() const = 0;

    // The label of the window that holds the web view with this label; none when no such
    // web view exists.
    virtual std::optional<std::string> window_label_of(std::string_view webview_label) = 0;

    // Whether a URI scheme of this name is registered on the web view (under that table's
    // lock). The bridge's own two schemes need not be listed.
    virtual bool is_registered_scheme(std::string_view scheme) = 0;

    // find_grants and checks_app_commands, read together under the grant table's lock.
    virtual GrantAnswer find_grants(std::string_view command, std::string_view window_label,
                                    std::string_view webview_label,
                                    const acl::PageOrigin& origin) = 0;

    // The application's command handler; false when it did not handle the call (it has then
    // not answered, and the bridge answers "Command {} not found").
    virtual bool dispatch_app_command(Invocation& call) = 0;

    // The service of this name handles the call (under the service list's lock).
    virtual ServiceDispatch dispatch_service_command(std::string_view service,
                                                     Invocation& call) = 0;

    // A file of the application's own content, served under the local content scheme; `path`
    // is the decoded URL path, such as "/index.html".
    virtual std::optional<std::vector<std::uint8_t>> local_file(std::string_view path) = 0;
};

}  // namespace platform::bridge
