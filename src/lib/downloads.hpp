// The site's downloads: always into the user's Downloads folder, never asking, never
// overwriting a file while a numbered name is free, with a notification when each ends.
#pragma once

#include <filesystem>
#include <optional>

#include "app/app.hpp"
#include "ui/webview_policies.hpp"

namespace shell {

inline constexpr unsigned MAX_COPY_INDEX = 999;

// Chooses the destination in `downloads` for a download of `url` whose suggested destination
// is `suggested`: its name, else the URL's last path segment as written, else "download";
// "stem (n).ext" for n from 2 to MAX_COPY_INDEX while the name is taken.
std::filesystem::path choose_download_path(const std::filesystem::path& downloads,
                                           const std::filesystem::path& suggested,
                                           const platform::url::Url& url);

// False refuses the download (there is no Downloads folder).
bool handle_download_request(const platform::App& app, platform::DownloadRequest& request);

void handle_download_completion(const platform::App& app,
                                const platform::DownloadCompletion& completion);

}  // namespace shell
