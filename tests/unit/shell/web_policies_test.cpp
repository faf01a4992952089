/*
 * Checks handle_permission_request. It permits three request kinds for the service's own origin
 * and for local pages, and passes every other request on. Each test casts all 256 byte values to
 * PermissionRequestKind, including values outside the named kinds. Any other origin, or no
 * committed page, gets pass_on for every kind.
 */
#include "web_policies.hpp"

#include <gtest/gtest.h>

#include "app_context_build.hpp"

namespace {

using platform::PermissionAnswer;
using platform::PermissionRequestKind;
using platform::acl::PageOrigin;

// Fails the current test when the text does not parse. PageOrigin::remote returns an optional that
// may be empty.
std::optional<PageOrigin> remote(const std::string& text) {
    auto url = platform::url::Url::parse(text);
    EXPECT_TRUE(url) << text;
    return PageOrigin::remote(*url);
}

// The three request kinds that the service is expected to be granted.
bool is_capture(int byte) {
    return byte == 0 || byte == 1 || byte == 5;
}

TEST(PermissionPolicy, TheServiceGetsCaptureAndEverythingElseIsPassedOn) {
    const std::string service(context::service_origin());
    // A local page, and service URLs with any path, query or fragment, all count as the service.
    for (const auto& page : {std::optional(PageOrigin::local()), remote(service + "/?source=app"),
                             remote(service + "/call/room#x")}) {
        for (int byte = 0; byte < 256; ++byte) {
            auto answer =
                shell::handle_permission_request(page, static_cast<PermissionRequestKind>(byte));
            EXPECT_EQ(answer,
                      is_capture(byte) ? PermissionAnswer::permit : PermissionAnswer::pass_on)
                << byte;
        }
    }
}

TEST(PermissionPolicy, NoOtherPageGetsCapture) {
    auto service = platform::url::Url::parse(context::service_origin());
    ASSERT_TRUE(service);
    const std::string host = service->hostname();
    // Same-origin matching is exact: another port, plain http, a longer host or a subdomain each
    // make a different origin.
    const std::optional<PageOrigin> others[] = {
        std::nullopt,  // nothing committed yet
        remote("https://example.com/"),
        // The same host on another port, or over plain http, is another origin.
        remote("https://" + host + ":1/"),
        remote("http://" + host + "/"),
        remote("https://" + host + ".example.com/"),
        remote("https://sub." + host + "/"),
        remote("about:blank"),
        remote("data:text/html,hi"),
    };
    for (const auto& page : others) {
        for (int byte = 0; byte < 256; ++byte) {
            EXPECT_EQ(
                shell::handle_permission_request(page, static_cast<PermissionRequestKind>(byte)),
                PermissionAnswer::pass_on)
                << (page ? page->url().href() : "none") << " " << byte;
        }
    }
}

}  // namespace
