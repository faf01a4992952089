/*
 * Registers the shell's Updates value in the application's state store and fetches it back by
 * type.
 */
#include "updates.hpp"

namespace shell {

void manage_updates(const platform::App& app, Updates updates) {
    app.state().manage(std::move(updates));
}

Updates& updates_state(const platform::App& app) {
    return app.state().get<Updates>();
}

}  // namespace shell
