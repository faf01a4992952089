// The application's own files under the local content scheme. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::bridge {

// The file a local content URL names: its decoded path, with "index.html" for a folder.
std::string local_file_path(std::string_view uri);

// The content type a file is served with, from its name's extension.
std::string_view content_type_for(std::string_view path);

}  // namespace platform::bridge
