/*
 * Gives Resolver its once-only answer. Every copy shares one State, whose mutex guards the
 * answered flag and the sink, and every answering method leads into answer.
 */
#include <mutex>

#include "bridge/invocation.hpp"

namespace platform::bridge {

std::string to_json_text(const Json& value) {
    // Compact output (no indent), non-ASCII kept as UTF-8 since ensure_ascii is false, and bad
    // bytes replaced instead of throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct Resolver::State {
    std::mutex mutex;
    Sink sink;
    bool answered = false;
};

Resolver::Resolver(Sink sink) : m_state(std::make_shared<State>()) {
    m_state->sink = std::move(sink);
}

void Resolver::resolve(const Json& value) {
    answer(CallResult::ok_json(to_json_text(value)));
}

void Resolver::resolve_bytes(Bytes data) {
    answer(CallResult::ok_bytes(std::move(data)));
}

void Resolver::reject(const Json& value) {
    answer(CallResult::error(value));
}

void Resolver::answer(CallResult result) {
    // A default-constructed Resolver has no state: answering does nothing, and answered() stays
    // false.
    if (!m_state)
        return;
    Sink sink;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->answered)
            return;
        // Setting the flag and taking the sink happen under one lock, so of two racing answers
        // exactly one gets the sink.
        m_state->answered = true;
        sink = std::move(m_state->sink);
        // A moved-from std::function is left valid but unspecified, so it is cleared explicitly.
        m_state->sink = nullptr;
    }
    // Outside the lock: the sink may post to the main thread or finish a request there.
    if (sink)
        sink(std::move(result));
}

bool Resolver::answered() const {
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->answered;
}

}  // namespace platform::bridge
