// A BridgeHost for tests: one window "main" holding the web view "main", a grant table of the
// test's making, and handlers that record what reached them.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "acl/grant_table.hpp"
#include "bridge/bridge_host.hpp"

namespace bridge_test {

using namespace platform;
using namespace platform::bridge;

// A grant for the window "main" from the given origin pattern, or from local pages.
acl::CommandGrant main_window_grant(std::optional<std::string> origin_pattern);

class FakeHost : public BridgeHost {
public:
    FakeHost();

    const std::string& invoke_key() const override { return key; }
    std::optional<std::string> window_label_of(std::string_view webview_label) override;
    bool is_registered_scheme(std::string_view scheme) override {
        return registered_schemes.contains(std::string(scheme));
    }
    GrantAnswer find_grants(std::string_view command, std::string_view window_label,
                            std::string_view webview_label, const acl::PageOrigin& origin) override;
    bool dispatch_app_command(Invocation& call) override;
    ServiceDispatch dispatch_service_command(std::string_view service, Invocation& call) override;
    std::optional<std::vector<std::uint8_t>> local_file(std::string_view path) override;

    // Grants `command` to local pages and to pages of `origin_pattern` in the window "main".
    void grant(const std::string& command,
               const std::string& origin_pattern = "https://service.test/*");

    std::string key = "0123456789abcdefghij";
    // web view label -> window label
    std::map<std::string, std::string, std::less<>> webviews{{"main", "main"}};
    std::set<std::string> registered_schemes;
    acl::GrantTable table;
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;

    // The application's command handler; returns whether it handled the call.
    std::function<bool(Invocation&)> app_handler = [](Invocation&) { return false; };
    // Services by name; each returns whether it handled the call.
    std::map<std::string, std::function<bool(Invocation&)>, std::less<>> services;

    // Every call that reached a handler: "app:<command>" or "<service>:<command>".
    std::vector<std::string> dispatched;
    std::vector<Invocation> calls;
    // Every command the grant check was asked about, in order.
    std::vector<std::string> looked_up;
    // What the last grant lookup was asked.
    std::string last_window_label;
    std::optional<bool> last_origin_local;
    // The origin of every grant lookup, in order: "local", or the remote page's origin.
    std::vector<std::string> origins_judged;
};

}  // namespace bridge_test
