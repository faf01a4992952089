// Application state by type: one value per type, registered once and then shared for the
// life of the application. Any thread.
#pragma once

#include <glib.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

#include "base/end_process.hpp"
#include "base/type_name.hpp"

namespace platform {

class StateStore {
public:
    // Registers `value` under its type. When a value of that type is already there the new
    // one is released and false is returned.
    template <typename T>
    bool manage(T value) {
        std::lock_guard lock(m_mutex);
        auto [it, inserted] = m_values.try_emplace(std::type_index(typeid(T)));
        if (!inserted)
            return false;
        it->second = std::shared_ptr<void>(new T(std::move(value)),
                                           [](void* p) { delete static_cast<T*>(p); });
        return true;
    }

    // The registered value, or null.
    template <typename T>
    T* try_get() {
        std::lock_guard lock(m_mutex);
        auto it = m_values.find(std::type_index(typeid(T)));
        return it == m_values.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // The registered value. A missing value is a programming error that ends the program.
    template <typename T>
    T& get() {
        if (T* value = try_get<T>())
            return *value;
        g_critical("state not managed: `%s` was asked for before it was registered with manage()",
                   readable_type_name(typeid(T)).c_str());
        end_process(EXIT_FAILURE);
    }

private:
    std::mutex m_mutex;
    std::map<std::type_index, std::shared_ptr<void>> m_values;
};

}  // namespace platform
