/*
 * Answers the main web view's navigation, new-window and permission questions. Navigations and
 * new-window requests both go through open_external, which passes only four schemes to the Opener
 * kept in the application's state store. Permission answers come from a fixed table indexed by the
 * request kind.
 */
#include "web_policies.hpp"

#include <array>

#include "services/opener.hpp"

namespace shell {

void open_external(const platform::App& app, const platform::url::Url& url) {
    const auto scheme = url.scheme();
    // Any other scheme returns here, before the Opener is looked up in the state store.
    if (scheme != "tel" && scheme != "http" && scheme != "https" && scheme != "mailto")
        return;
    (void)app.state().get<platform::Opener>().open_url(url.href());
}

bool handle_navigation(const platform::App& app, const platform::url::Url& url) {
    const auto scheme = url.scheme();
    if (scheme == "mailto" || scheme == "tel") {
        open_external(app, url);
        return false;
    }
    return true;
}

platform::NewWindowAnswer handle_new_window(const platform::App& app, platform::url::Url url,
                                            platform::NewWindowFeatures) {
    // The URL is handed out before the refusal, so a link aimed at a new window still opens in the
    // system's handler. A scheme outside the four is dropped without a trace.
    open_external(app, url);
    return platform::NewWindowAnswer::no_window;
}

platform::PermissionAnswer handle_permission_request(platform::PermissionRequestKind kind) {
    using Answer = platform::PermissionAnswer;
    // Indexed by the kind's byte: microphone, camera and other capture are granted; the rest
    // is left to the web engine.
    static constexpr std::array<Answer, 6> kAnswers = {Answer::permit,  Answer::permit,
                                                       Answer::pass_on, Answer::pass_on,
                                                       Answer::pass_on, Answer::permit};
    // The kind's underlying value indexes the table, and any kind past its six entries gets
    // pass_on.
    auto index = static_cast<std::size_t>(kind);
    return index < kAnswers.size() ? kAnswers[index] : Answer::pass_on;
}

}  // namespace shell
