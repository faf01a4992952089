/*
 * Hands a URL to the first opener command that starts, choosing the command list from WSL
 * detection and WSLENV, and registers an Opener in the app's state.
 */
#include "services/opener.hpp"

#include <cstdlib>

#include "app/app.hpp"
#include "bridge/scripts.hpp"
#include "services/opener_programs.hpp"

namespace platform {

Result<void> open_url(std::string_view url) {
    // An unset WSLENV is passed on as nullopt, kept distinct from an empty one.
    const char* wslenv = std::getenv("WSLENV");
    return open_with_first(opener_commands(
        url, detect_wsl(), wslenv ? std::optional<std::string>(wslenv) : std::nullopt));
}

}  // namespace platform

namespace platform::services {

OpenerService::OpenerService() : m_page_script(std::string(bridge::opener_service_script())) {}

Result<void> OpenerService::initialize(App& app, const nlohmann::ordered_json&) {
    app.state().manage(Opener{});
    return {};
}

}  // namespace platform::services
