/*
 * Keeps queued answers in a map ordered by a rising number, each paired with the web view label it
 * belongs to. It also keeps a running total of their JSON and raw bytes. push and take both hold
 * the mutex; take hands an entry only to its own label.
 */
#include "bridge/channel_queue.hpp"

namespace platform::bridge {

namespace {

// Both buffers are counted, so push and take add and subtract the same amount.
std::size_t size_of(const CallResult& answer) {
    return answer.json_text.size() + answer.bytes.size();
}

}  // namespace

std::optional<std::uint64_t> ChannelQueue::push(std::string webview_label, CallResult answer) {
    std::lock_guard lock(m_mutex);
    const std::size_t size = size_of(answer);
    // Written so that nothing overflows: the one answer of an empty queue may be larger.
    const bool over_bound = m_entries.size() >= kMaxQueuedAnswers || size > kMaxQueuedBytes ||
                            m_bytes > kMaxQueuedBytes - size;
    // For example, an empty queue takes a 100 MiB answer. While that answer stays, every later
    // push is refused, because m_bytes exceeds kMaxQueuedBytes minus any size.
    if (!m_entries.empty() && over_bound) {
        return std::nullopt;
    }
    // Numbers start at 1 and are never reused, so a number that was already taken finds nothing.
    std::uint64_t id = m_next++;
    m_bytes += size;
    m_entries.emplace(id, std::make_pair(std::move(webview_label), std::move(answer)));
    return id;
}

std::optional<CallResult> ChannelQueue::take(std::string_view webview_label, std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    auto entry = m_entries.find(id);
    // A wrong label leaves the entry in place for the web view that owns it.
    if (entry == m_entries.end() || entry->second.first != webview_label)
        return std::nullopt;
    CallResult answer = std::move(entry->second.second);
    m_bytes -= size_of(answer);
    m_entries.erase(entry);
    return answer;
}

std::size_t ChannelQueue::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

}  // namespace platform::bridge
