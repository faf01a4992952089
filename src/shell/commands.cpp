/*
 * Implements the page's commands and routes them by name. dispatch_command looks the name up in a
 * fixed table and calls the matching handler. Each handler reads its arguments, acts on the
 * application, and answers through the call's resolver, rejecting with the argument reader's text
 * when an argument is wrong. check_updates answers later, from a callback on a worker, rather than
 * before it returns.
 */
#include "commands.hpp"

#include "app/app_context.hpp"
#include "base/async_runtime.hpp"
#include "command_arguments.hpp"
#include "services/notification.hpp"
#include "update_flow.hpp"
#include "update_status.hpp"
#include "window_presence.hpp"

namespace shell {
namespace {

// Counts of Unicode scalar values, applied by truncate_chars, not bytes.
constexpr std::size_t TITLE_MAX_CHARS = 120;
constexpr std::size_t BODY_MAX_CHARS = 400;

using platform::bridge::Invocation;
using platform::bridge::Json;

void notify(platform::App& app, Invocation& call) {
    auto title = read_string(call.body, call.command, "title", Presence::required);
    if (!title)
        return call.resolver.reject_text(title.error().message);
    auto body = read_string(call.body, call.command, "body", Presence::optional);
    if (!body)
        return call.resolver.reject_text(body.error().message);

    std::string shown_title, shown_body;
    // A required argument that was read successfully always holds a value, so the double
    // dereference reaches the string.
    truncate_chars(shown_title, **title, TITLE_MAX_CHARS);
    // An absent or null body is shown as empty text.
    truncate_chars(shown_body, body->value_or(std::string()), BODY_MAX_CHARS);
    platform::show_desktop_notification(app, std::move(shown_title), std::move(shown_body));
    call.resolver.resolve(nullptr);
}

void set_unread(platform::App& app, Invocation& call) {
    auto count = read_u32(call.body, call.command, "count", Presence::required);
    if (!count)
        return call.resolver.reject_text(count.error().message);
    const std::uint32_t unread = **count;

    const std::string& product = app.context().package_details.name;
    // A count of 3 gives the tooltip "<product> · 3 unread". A count of 0 gives the product name
    // alone and passes no badge count.
    if (auto tray = find_main_tray(app)) {
        (void)tray->set_tooltip(
            unread > 0 ? product + " \u00b7 " + std::to_string(unread) + " unread" : product);
    }
    // Neither setter fails: a desktop without a badge or a tooltip simply shows none.
    if (auto window = app.find_window(kMainLabel)) {
        (void)window->set_badge_count(
            unread > 0 ? std::optional<std::uint32_t>(unread) : std::nullopt, product + ".desktop");
    }
    call.resolver.resolve(nullptr);
}

void show_window(platform::App& app, Invocation& call) {
    show_main_window(app);
    call.resolver.resolve(nullptr);
}

void update_status(platform::App& app, Invocation& call) {
    call.resolver.resolve(Json::parse(status_to_json(build_status(app))));
}

void check_updates(platform::App& app, Invocation& call) {
    // The check runs on a worker; the main thread does not wait for it. A check already
    // under way answers this call too.
    platform::AsyncRuntime::shared().spawn([app, resolver = call.resolver] {
        // The resolver is copied into the callback so the call can be answered after
        // dispatch_command has returned. A failed check rejects with its message, and any other
        // outcome resolves with a freshly built status.
        check_and_download(app, [app, resolver](const UpdateOutcome& outcome) mutable {
            if (auto* failed = std::get_if<CheckFailed>(&outcome))
                return resolver.reject_text(failed->message);
            resolver.resolve(Json::parse(status_to_json(build_status(app))));
        });
    });
}

void restart_to_update(platform::App& app, Invocation& call) {
    // Restarts from inside this call when the installation succeeds; then it is never answered.
    install_pending_update(app);
    call.resolver.resolve(nullptr);
}

}  // namespace

// An unknown name returns false without touching the resolver, leaving the answer to the caller.
bool dispatch_command(platform::App& app, Invocation& call) {
    using Handler = void (*)(platform::App&, Invocation&);
    static constexpr std::pair<std::string_view, Handler> kCommands[] = {
        {"notify", notify},
        {"set_unread", set_unread},
        {"show_window", show_window},
        {"update_status", update_status},
        {"check_updates", check_updates},
        {"restart_to_update", restart_to_update},
    };
    for (const auto& [name, handler] : kCommands) {
        if (call.command == name) {
            handler(app, call);
            return true;
        }
    }
    return false;
}

}  // namespace shell
