// The navigations a web view let go on lately, by URI, with who asked for each: a download
// started by one of them is judged by its navigation's requester. Main thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/webview_policies.hpp"

namespace platform {

class RecentNavigations {
public:
    // Enough for a page's redirects and the downloads it starts together; the oldest goes
    // first, so a page cannot grow the list.
    static constexpr std::size_t kLimit = 64;

    void remember(std::string uri, NavigationRequester requester);

    // The latest navigation to `uri`, taken out so that one navigation vouches for one
    // download at most; none when no navigation to it is remembered.
    std::optional<NavigationRequester> take(std::string_view uri);

private:
    std::deque<std::pair<std::string, NavigationRequester>> m_entries;
};

}  // namespace platform
