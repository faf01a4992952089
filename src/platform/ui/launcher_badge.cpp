#include "ui/launcher_badge.hpp"

#include <dlfcn.h>
#include <glib.h>

#include <mutex>

namespace platform {
namespace {

// libunity's own types stay opaque: we declare only the five functions we call, so that the
// program neither needs its headers nor links it.
using UnityInspector = void;
using UnityLauncherEntry = void;
using GetDefaultInspector = UnityInspector* (*)();
using GetUnityRunning = gboolean (*)(UnityInspector*);
using GetEntryForDesktopId = UnityLauncherEntry* (*)(const gchar*);
using SetCount = void (*)(UnityLauncherEntry*, gint64);
using SetCountVisible = void (*)(UnityLauncherEntry*, gboolean);

constexpr const char* kLibraryNames[] = {"libunity.so.4", "libunity.so.6", "libunity.so.9"};

struct Unity {
    GetDefaultInspector get_default_inspector = nullptr;
    GetUnityRunning get_unity_running = nullptr;
    GetEntryForDesktopId get_entry_for_desktop_id = nullptr;
    SetCount set_count = nullptr;
    SetCountVisible set_count_visible = nullptr;
};

template <typename F>
bool bind(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(::dlsym(library, name));
    return out != nullptr;
}

// The first library that loads stays loaded for the life of the process; none gives null.
const Unity* unity() {
    static const Unity* loaded = []() -> const Unity* {
        for (const char* name : kLibraryNames) {
            void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (!library)
                continue;
            static Unity functions;
            bool complete =
                bind(library, "unity_inspector_get_default", functions.get_default_inspector) &&
                bind(library, "unity_inspector_get_unity_running", functions.get_unity_running) &&
                bind(library, "unity_launcher_entry_get_for_desktop_id",
                     functions.get_entry_for_desktop_id) &&
                bind(library, "unity_launcher_entry_set_count", functions.set_count) &&
                bind(library, "unity_launcher_entry_set_count_visible",
                     functions.set_count_visible);
            // A library without the functions is of no use; it stays loaded, like the one in use.
            return complete ? &functions : nullptr;
        }
        return nullptr;
    }();
    return loaded;
}

// Main thread only, so no lock guards these.
std::string g_desktop_id;
UnityLauncherEntry* g_entry = nullptr;

}  // namespace

void set_launcher_badge(std::optional<std::uint32_t> count, const std::string& desktop_id) {
    g_desktop_id = desktop_id;
    const Unity* library = unity();
    if (!library)
        return;
    UnityInspector* inspector = library->get_default_inspector();
    if (!inspector || !library->get_unity_running(inspector))
        return;
    // The entry is fetched once and then kept: libunity sends its updates from it.
    if (!g_entry)
        g_entry = library->get_entry_for_desktop_id(g_desktop_id.c_str());
    if (!g_entry)
        return;
    library->set_count(g_entry, count ? static_cast<gint64>(*count) : 0);
    library->set_count_visible(g_entry, count ? TRUE : FALSE);
}

}  // namespace platform
