// Downloads of the application's web views: where each is saved is asked of the window's
// download listener, which also hears when it ends. Main thread only.
#pragma once

#include <filesystem>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace platform {

class AppState;

// Connects the context's downloads to the windows' listeners.
void connect_downloads(WebKitWebContext* context, AppState& app);

// The destination the web view layer suggests: the Downloads folder (else the working
// folder), the engine's suggested name, "Unknown" for an unnamed data: URL, and a numbered
// name "base (n).ext" while the name is taken.
std::filesystem::path suggested_download_path(const std::filesystem::path& folder,
                                              std::string_view suggested_name,
                                              std::string_view url);

}  // namespace platform
