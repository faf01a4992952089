/*
 * Loads the tray indicator library once per process and binds its functions by name. open_library
 * tries each known library file in turn and keeps the first one that has the functions a tray
 * needs. load caches that outcome, success or failure, for every later caller.
 */
#include "ui/indicator_library.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace platform {
namespace {

Result<IndicatorLibrary> open_library() {
    std::string errors;
    for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
        void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = dlerror();
            // Each failed name adds dlerror's reason, or the name itself when there is none,
            // joined with "; ", so the final error lists every attempt.
            errors += std::string(errors.empty() ? "" : "; ") + (reason ? reason : name);
            continue;
        }
        IndicatorLibrary library;
        library.indicator_new =
            reinterpret_cast<decltype(library.indicator_new)>(dlsym(handle, "app_indicator_new"));
        library.set_status = reinterpret_cast<decltype(library.set_status)>(
            dlsym(handle, "app_indicator_set_status"));
        library.set_menu =
            reinterpret_cast<decltype(library.set_menu)>(dlsym(handle, "app_indicator_set_menu"));
        library.set_icon_full = reinterpret_cast<decltype(library.set_icon_full)>(
            dlsym(handle, "app_indicator_set_icon_full"));
        library.set_title =
            reinterpret_cast<decltype(library.set_title)>(dlsym(handle, "app_indicator_set_title"));
        // set_title is not required here and may stay null, so callers test it before use.
        if (library.indicator_new && library.set_status && library.set_menu &&
            library.set_icon_full) {
            return library;
        }
        errors += std::string(errors.empty() ? "" : "; ") + name + " lacks the indicator functions";
        dlclose(handle);
    }
    return fail("failed to load the tray icon library: " + errors);
}

}  // namespace

Result<const IndicatorLibrary*> IndicatorLibrary::load() {
    static std::once_flag once;
    static Result<IndicatorLibrary> loaded = fail("not loaded");
    // A failure is cached too: later calls return the same error without trying again.
    std::call_once(once, [] { loaded = open_library(); });
    if (!loaded)
        return std::unexpected(loaded.error());
    return &*loaded;
}

}  // namespace platform
