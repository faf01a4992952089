// A move-only owner of one GObject reference. adopt() takes over a reference the caller
// already owns (a new object, a "transfer full" return); borrow() adds a reference of its own.
#pragma once

#include <glib-object.h>

#include <utility>

namespace platform {

template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    ~GObjectPtr() { reset(); }

    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    static GObjectPtr borrow(T* object) {
        if (object)
            g_object_ref(object);
        return GObjectPtr(object);
    }
    // GTK 3 widgets start with a floating reference; keep one of our own.
    static GObjectPtr sink(T* object) {
        if (object)
            g_object_ref_sink(object);
        return GObjectPtr(object);
    }

    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    T* release() { return std::exchange(m_object, nullptr); }
    void reset() {
        if (m_object)
            g_object_unref(std::exchange(m_object, nullptr));
    }

private:
    explicit GObjectPtr(T* object) : m_object(object) {}
    T* m_object = nullptr;
};

}  // namespace platform
