/*
 * Implements the test BridgeHost. Grants live in a real acl::GrantTable, and every grant lookup is
 * recorded before it is passed on to that table. Calls that reach the app handler or a named
 * service are logged in dispatched and copied into calls, so tests can check which handler ran and
 * with what. A lookup for a service name that is not registered reports not_found and leaves no
 * record.
 */
#include "fake_host.hpp"

#include <gtest/gtest.h>

namespace bridge_test {

// With no pattern the grant keeps the default origin of acl::CommandGrant, which is local pages
// according to the header. A pattern that fails to compile is recorded as a test failure.
acl::CommandGrant main_window_grant(std::optional<std::string> origin_pattern) {
    acl::CommandGrant grant;
    if (origin_pattern) {
        auto pattern = acl::OriginPattern::compile(*origin_pattern);
        EXPECT_TRUE(pattern.has_value()) << *origin_pattern;
        grant.origin = acl::GrantOrigin::remote(std::move(*pattern));
    }
    auto glob = acl::Glob::compile("main");
    EXPECT_TRUE(glob.has_value());
    grant.window_globs.push_back(std::move(*glob));
    return grant;
}

FakeHost::FakeHost() {
    // Turning this on makes application commands pass through the grant table as well, rather than
    // being let through.
    table.checks_app_commands = true;
}

void FakeHost::grant(const std::string& command, const std::string& origin_pattern) {
    // Replaces any earlier entry for the command with exactly two grants, one for local pages and
    // one for the pattern.
    table.allowed[command] = {main_window_grant(std::nullopt), main_window_grant(origin_pattern)};
}

std::optional<std::string> FakeHost::window_label_of(std::string_view webview_label) {
    auto found = webviews.find(webview_label);
    if (found == webviews.end())
        return std::nullopt;
    return found->second;
}

GrantAnswer FakeHost::find_grants(std::string_view command, std::string_view window_label,
                                  std::string_view webview_label, const acl::PageOrigin& origin) {
    // The records are written before the real lookup, so a refused command still shows up in
    // looked_up and origins_judged.
    looked_up.emplace_back(command);
    last_window_label = std::string(window_label);
    last_origin_local = origin.is_local();
    origins_judged.push_back(origin.is_local() ? std::string("local") : origin.url().origin());
    return {table.find_grants(command, window_label, webview_label, origin),
            table.checks_app_commands};
}

bool FakeHost::dispatch_app_command(Invocation& call) {
    dispatched.push_back("app:" + call.command);
    calls.push_back(call);
    return app_handler(call);
}

ServiceDispatch FakeHost::dispatch_service_command(std::string_view service, Invocation& call) {
    auto found = services.find(service);
    // An unknown service is neither logged nor copied, so dispatched lists only calls that reached
    // a handler.
    if (found == services.end())
        return ServiceDispatch::not_found;
    dispatched.push_back(std::string(service) + ":" + call.command);
    calls.push_back(call);
    // The handler's bool maps to handled or not_handled.
    return found->second(call) ? ServiceDispatch::handled : ServiceDispatch::not_handled;
}

std::optional<std::vector<std::uint8_t>> FakeHost::local_file(std::string_view path) {
    auto found = files.find(path);
    if (found == files.end())
        return std::nullopt;
    return found->second;
}

}  // namespace bridge_test
