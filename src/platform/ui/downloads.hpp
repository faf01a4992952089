// Downloads of the application's web views: where each is saved is asked of the window's
// download listener, which also hears when it ends. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace platform {

class UiHost;

// The engine writes a download to its destination with this suffix first and renames it
// when the transfer ends.
inline constexpr std::string_view kEnginePartialSuffix = ".wkdownload";

// Connects the context's downloads to the listeners of the host's windows.
void connect_downloads(WebKitWebContext* context, std::weak_ptr<UiHost> host);

// Whether a suggested name names a file: one of nothing but dots and blanks (".", "..", " ")
// names none, or a folder.
bool names_a_file(std::string_view name);

// The destination the web view layer suggests: the Downloads folder (else the working
// folder), the engine's suggested name, "Unknown" for an unnamed data: URL, and a numbered
// name "base (n).ext" while the name is taken by any entry. A name that names no file gives
// the folder alone.
std::filesystem::path suggested_download_path(const std::filesystem::path& folder,
                                              std::string_view suggested_name,
                                              std::string_view url);

}  // namespace platform
