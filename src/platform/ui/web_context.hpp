// The web engine context shared by the application's web views: website data, cache and
// cookies in the application's data folder, and the bridge's URI schemes. Main thread only.
#pragma once

#include "base/error.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace platform {

class AppState;

// The application's context, made on first use. Fails when the data folder cannot be made.
Result<WebKitWebContext*> shared_web_context(AppState& app);

}  // namespace platform
