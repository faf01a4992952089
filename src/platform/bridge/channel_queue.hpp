// Large answers of the fallback path, kept until the page fetches them with the channel
// command. Each entry belongs to the web view it was queued for, so that no other page can
// fetch it.
//
// Threads: any; the queue has its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/invocation.hpp"

namespace platform::bridge {

// Answers up to these sizes are written straight into the answering script.
inline constexpr std::size_t kMaxInlineJsonBytes = 8191;
inline constexpr std::size_t kMaxInlineRawBytes = 1023;

// The bound on what waits to be fetched: a page that keeps calling without fetching (or was
// left before it fetched) would otherwise hold the program's memory until exit. An empty
// queue takes an answer of any size, so that one large answer still reaches the page.
inline constexpr std::size_t kMaxQueuedAnswers = 64;
inline constexpr std::size_t kMaxQueuedBytes = std::size_t(64) << 20;
// The error a call gets when its answer finds the queue full.
inline constexpr std::string_view kQueueFullText = "channel data queue full";

class ChannelQueue {
public:
    // Stores a success (JSON text or raw bytes) under a new number; none, and nothing
    // stored, when the queue is at one of its bounds.
    std::optional<std::uint64_t> push(std::string webview_label, CallResult answer);
    // Removes and returns the entry, if it exists and belongs to this web view.
    std::optional<CallResult> take(std::string_view webview_label, std::uint64_t id);
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_next = 1;
    std::size_t m_bytes = 0;
    std::map<std::uint64_t, std::pair<std::string, CallResult>> m_entries;
};

}  // namespace platform::bridge
