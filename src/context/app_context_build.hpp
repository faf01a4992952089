// The application's own context: built once at start-up from tables the build generated
// from config/, offline/ and icons/. Nothing of it is read from disk at run time.
#pragma once

#include <optional>
#include <string_view>

#include "app/app_context.hpp"
#include "base/error.hpp"
#include "embedded_files.hpp"

namespace context {

// The compiled-in files (the placeholder page).
EmbeddedFiles compiled_embedded_files();

// Builds the whole context in one straight run. Fails, with a message naming the value, only
// when a compiled-in version, glob or origin pattern does not parse.
platform::Result<platform::AppContext> build_app_context(EmbeddedFiles files);

// The body of the context thread: builds the context and leaves the result in `slot`, which
// the starting thread reads once this thread has ended.
void context_thread_body(EmbeddedFiles files,
                         std::optional<platform::Result<platform::AppContext>>& slot);

// The service origin this build was made for ("https://" and a host, maybe a port; no path).
std::string_view service_origin();

}  // namespace context
