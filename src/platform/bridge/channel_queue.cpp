#include "bridge/channel_queue.hpp"

namespace platform::bridge {

std::uint64_t ChannelQueue::push(std::string webview_label, CallResult answer) {
    std::lock_guard lock(m_mutex);
    std::uint64_t id = m_next++;
    m_entries.emplace(id, std::make_pair(std::move(webview_label), std::move(answer)));
    return id;
}

std::optional<CallResult> ChannelQueue::take(std::string_view webview_label, std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    auto entry = m_entries.find(id);
    if (entry == m_entries.end() || entry->second.first != webview_label)
        return std::nullopt;
    CallResult answer = std::move(entry->second.second);
    m_entries.erase(entry);
    return answer;
}

std::size_t ChannelQueue::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

}  // namespace platform::bridge
