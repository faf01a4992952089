// The application's services in registration order: the framework's own command families
// first, then the application's services.
//
// Threads: any. The lock is held while a service is initialised, runs a hook or handles a
// page call, so that no service is looked at half set up. It is recursive: a hook may look
// services up again. While holding it, never wait for the main thread (call_on_main) nor for
// a thread that may look a service up: hooks run on the main thread under this lock, so such
// a wait never ends. Lock order: this lock may be held while a leaf lock (the window
// registry, the tray list, the menu listeners, the grant table, the state store) is taken,
// never the other way round.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "app/service.hpp"

namespace platform {

class ServiceRegistry {
public:
    using List = std::vector<std::unique_ptr<Service>>;

    // Runs `use` with the list, under the lock, and returns what it returns.
    template <typename Use>
    decltype(auto) locked(Use&& use) {
        std::lock_guard lock(m_mutex);
        return std::forward<Use>(use)(m_services);
    }

    // Runs `visit` on every service in registration order, under the lock.
    template <typename Visit>
    void for_each(Visit&& visit) {
        std::lock_guard lock(m_mutex);
        for (auto& service : m_services)
            visit(*service);
    }

    // The service of this name, or null. The service lives as long as the application.
    Service* find(std::string_view name) {
        std::lock_guard lock(m_mutex);
        for (auto& service : m_services) {
            if (service->name() == name)
                return service.get();
        }
        return nullptr;
    }

private:
    std::recursive_mutex m_mutex;
    List m_services;
};

}  // namespace platform
