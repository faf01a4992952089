/*
 * Fills the caller's slot with the build's Result, so once this thread ends the slot holds a value
 * even when the build failed.
 */
#include <utility>

#include "app_context_build.hpp"

namespace context {

void context_thread_body(EmbeddedFiles files,
                         std::optional<platform::Result<platform::AppContext>>& slot) {
    slot.emplace(build_app_context(std::move(files)));
}

}  // namespace context
