// The site's downloads: always into the user's Downloads folder, never asking, never
// replacing an entry that is there and never writing through a link, with a notification
// when each ends.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/app.hpp"
#include "ui/downloads.hpp"
#include "ui/webview_policies.hpp"

namespace shell {

inline constexpr unsigned MAX_COPY_INDEX = 999;

// The longest name a download may have: the file-name limit less the suffix of the file the
// engine writes first, so that its name fits too.
inline constexpr std::size_t kMaxDownloadNameBytes = 255 - platform::kEnginePartialSuffix.size();

// Whether a running download holds a path.
using HeldPaths = std::function<bool(const std::filesystem::path&)>;

// Chooses the destination in `downloads` for a download of `url` whose suggested destination
// is `suggested`: its name, else the URL's last path segment as written, else "download",
// shortened to kMaxDownloadNameBytes; "stem (n).ext" for n from 2 to MAX_COPY_INDEX while the
// name is taken. A name is taken while a running download holds it or any entry has it (a
// symbolic link, dangling or not). None when every name is taken.
std::optional<std::filesystem::path> choose_download_path(const std::filesystem::path& downloads,
                                                          const std::filesystem::path& suggested,
                                                          const platform::url::Url& url,
                                                          const HeldPaths& is_held);

// False refuses the download: neither the service's page nor the user asked for it, there is
// no Downloads folder, or no free name (then the user is told that the download failed).
bool handle_download_request(const platform::App& app, platform::DownloadRequest& request);

void handle_download_completion(const platform::App& app,
                                const platform::DownloadCompletion& completion);

}  // namespace shell
