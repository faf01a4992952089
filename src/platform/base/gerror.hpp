// The one place where a GError becomes an Error; GError never travels further up.
#pragma once

#include <glib.h>

#include <string>

#include "base/error.hpp"

namespace platform {

// Takes ownership of `error` (may be null) and frees it.
inline Error take_gerror(GError* error, const std::string& fallback = "unknown error") {
    Error result(error && error->message ? error->message : fallback);
    if (error)
        g_error_free(error);
    return result;
}

}  // namespace platform
