// The first instance's side of the single-instance hand-over: a private session-bus
// connection, served on a thread of its own, that owns the bus name and answers
// ExecuteCallback. Any thread may release it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace platform {

class ContextThread;

// Runs for each hand-over on the bus thread, before the reply goes out.
using HandOverCallback = std::function<void(std::vector<std::string> argv, std::string cwd)>;

enum class NameClaim { owned, taken, unavailable };

class SingleInstanceGuard {
public:
    // Connects, serves the object and asks for the name. `owned`: the guard is active;
    // `taken`: another instance holds it (the guard has stopped); `unavailable`: no bus or no
    // name for another reason, or no answer within kSessionBusBound (the guard has stopped).
    static std::pair<NameClaim, std::unique_ptr<SingleInstanceGuard>> claim(
        std::string bus_name, std::string object_path, HandOverCallback callback);

    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // Gives the name back and stops the bus thread. Runs once; later calls do nothing. No
    // hand-over starts once it has begun, and the one in progress ends before it returns;
    // called on the main thread it runs the tasks posted there meanwhile, since the hand-over
    // may be waiting for one. Called by the hand-over itself, it returns before that ends.
    // Not to be called from another thread a hand-over's callback waits for.
    void release();

    struct Shared;

private:
    SingleInstanceGuard(std::shared_ptr<Shared> shared, std::unique_ptr<ContextThread> thread);
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<ContextThread> m_thread;
};

}  // namespace platform
