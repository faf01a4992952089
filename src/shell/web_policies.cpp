#include "web_policies.hpp"

#include <glib.h>

#include <array>

#include "app_context_build.hpp"
#include "services/opener.hpp"
#include "window_presence.hpp"

namespace shell {
namespace {

// The opener's page command, which its page script calls for a link click.
constexpr std::string_view kOpenerCommand = "plugin:opener|open_url";

bool is_opener_scheme(std::string_view scheme) {
    return scheme == "tel" || scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace

void open_external(const platform::App& app, const platform::url::Url& url) {
    if (!is_opener_scheme(url.scheme()))
        return;
    // The reason names the program, never the address, which may carry the page's secrets.
    if (auto opened = app.state().get<platform::Opener>().open_url(url.href()); !opened)
        g_warning("a %.*s link was not opened: %s", static_cast<int>(url.scheme().size()),
                  url.scheme().data(), opened.error().message.c_str());
}

bool asked_by_service_or_user(const platform::App& app,
                              const platform::NavigationRequester& requester) {
    if (requester.page && is_service_page(app.page_origin(*requester.page)))
        return true;
    // One of the user's clicks vouches for one request: a page that answers a click with a
    // hundred would otherwise have all of them counted as the user's.
    return requester.user_gesture && requester.claim_input && requester.claim_input();
}

bool handle_navigation(const platform::App& app, const platform::url::Url& url,
                       const platform::NavigationRequester& requester) {
    const auto scheme = url.scheme();
    if (scheme == "mailto" || scheme == "tel") {
        // Each hand-over starts a program of the desktop, a mail composer with the page's
        // subject and body: a page of any other site must not start one at will.
        if (asked_by_service_or_user(app, requester))
            open_external(app, url);
        return false;
    }
    return true;
}

platform::NewWindowAnswer handle_new_window(const platform::App& app, platform::url::Url url,
                                            platform::NewWindowFeatures features) {
    // In the top frame the opener's page script takes a link click on a web, mail or
    // telephone link first, and its call is refused unless the page holds a grant for it.
    // In an inner frame no page script runs, so the engine asks for a window instead; the
    // same grant decides, so that a link opens the same wherever it sits.
    if (features.cause == platform::NewWindowCause::link_click && is_opener_scheme(url.scheme())) {
        if (!features.opener_page)
            return platform::NewWindowAnswer::no_window;
        auto origin = app.page_origin(*features.opener_page);
        if (!app.may_call(kOpenerCommand, kMainLabel, origin))
            return platform::NewWindowAnswer::no_window;
    }
    if (asked_by_service_or_user(
            app, {features.user_gesture, features.opener_page, features.claim_input}))
        open_external(app, url);
    return platform::NewWindowAnswer::no_window;
}

bool is_service_page(const platform::acl::PageOrigin& origin) {
    if (origin.is_local())
        return true;
    static const auto service = platform::url::Url::parse(context::service_origin());
    return service && origin.url().origin() == service->origin();
}

platform::PermissionAnswer handle_permission_request(
    const std::optional<platform::acl::PageOrigin>& page, platform::PermissionRequestKind kind) {
    using Answer = platform::PermissionAnswer;
    // Indexed by the kind's byte: microphone, camera and other capture are granted; the rest
    // is left to the web engine.
    static constexpr std::array<Answer, 6> kAnswers = {Answer::permit,  Answer::permit,
                                                       Answer::pass_on, Answer::pass_on,
                                                       Answer::pass_on, Answer::permit};
    auto index = static_cast<std::size_t>(kind);
    Answer answer = index < kAnswers.size() ? kAnswers[index] : Answer::pass_on;
    // Every site loads in this view, so a grant to any page would hand the user's camera to
    // whatever site a link leads to. Passed on, the engine refuses capture without asking.
    if (answer == Answer::permit && !(page && is_service_page(*page)))
        return Answer::pass_on;
    return answer;
}

}  // namespace shell
