/*
 * Keeps recent navigations in a bounded deque, oldest at the front; remember appends and take
 * removes the newest match.
 */
#include "ui/recent_navigations.hpp"

#include <algorithm>

namespace platform {

void RecentNavigations::remember(std::string uri, NavigationRequester requester) {
    if (m_entries.size() >= kLimit)
        m_entries.pop_front();
    m_entries.emplace_back(std::move(uri), std::move(requester));
}

std::optional<NavigationRequester> RecentNavigations::take(std::string_view uri) {
    auto found = std::find_if(m_entries.rbegin(), m_entries.rend(),
                              [uri](const auto& entry) { return entry.first == uri; });
    if (found == m_entries.rend())
        return std::nullopt;
    NavigationRequester requester = std::move(found->second);
    // next(found).base() is the forward iterator to the found entry; with [a, b, a], take("a")
    // erases the last a.
    m_entries.erase(std::next(found).base());
    return requester;
}

}  // namespace platform
