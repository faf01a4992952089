// The desktop's indicator library, loaded at run time: libayatana-appindicator3, or
// libappindicator3 where that is what the desktop ships. We declare the few functions we call
// ourselves rather than build against either library's headers. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include "base/error.hpp"

namespace platform {

struct IndicatorLibrary {
    using Indicator = void;
    Indicator* (*indicator_new)(const char* id, const char* icon_name, int category) = nullptr;
    void (*set_status)(Indicator*, int status) = nullptr;
    void (*set_menu)(Indicator*, GtkMenu* menu) = nullptr;
    void (*set_icon_full)(Indicator*, const char* icon_name, const char* icon_desc) = nullptr;
    void (*set_title)(Indicator*, const char* title) = nullptr;

    static constexpr int kCategoryApplicationStatus = 0;
    static constexpr int kStatusPassive = 0;
    static constexpr int kStatusActive = 1;

    // Loaded once; the library stays loaded for the rest of the process.
    static Result<const IndicatorLibrary*> load();
};

}  // namespace platform
