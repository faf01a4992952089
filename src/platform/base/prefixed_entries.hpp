// Walking the entries of a folder that one program keeps beside others' files. Any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace platform {

// Calls `visit` with the path of each entry of `folder` whose name starts with `prefix`,
// looking at no more than `limit` entries in all: the folders are shared, but what is ours
// in them is a handful of entries. A folder that cannot be read has none.
void for_each_prefixed_entry(const std::filesystem::path& folder, std::string_view prefix,
                             int limit,
                             const std::function<void(const std::filesystem::path&)>& visit);

}  // namespace platform
