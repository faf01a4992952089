#include "base/async_runtime.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

namespace platform {

struct AsyncRuntime::Impl {
    asio::thread_pool pool{4};
};

AsyncRuntime::AsyncRuntime() : m_impl(std::make_unique<Impl>()) {}

AsyncRuntime::~AsyncRuntime() = default;

AsyncRuntime& AsyncRuntime::shared() {
    // Never destroyed: workers may still be running when the process exits, and joining them
    // from a static destructor would hang the exit on a network call.
    static AsyncRuntime* runtime = new AsyncRuntime();
    return *runtime;
}

void AsyncRuntime::spawn(std::function<void()> task) {
    asio::post(m_impl->pool, std::move(task));
}

void AsyncRuntime::run_after(std::chrono::steady_clock::duration delay,
                             std::function<void()> task) {
    auto timer = std::make_shared<asio::steady_timer>(m_impl->pool.get_executor(), delay);
    timer->async_wait([timer, task = std::move(task)](const std::error_code& error) {
        if (!error)
            task();
    });
}

}  // namespace platform
