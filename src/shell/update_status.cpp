/*
 * Reports update status for JSON callers. The pending version is read under the mutex the update
 * flow uses, next to the running version. In the JSON object "current" comes before "ready", and
 * "ready" is null when nothing is pending.
 */
#include "update_status.hpp"

#include <nlohmann/json.hpp>

#include "app/app_context.hpp"
#include "updates.hpp"

namespace shell {

UpdateStatus build_status(const platform::App& app) {
    Updates& updates = updates_state(app);
    UpdateStatus status;
    {
        std::lock_guard lock(*updates.pending_mutex);
        if (updates.pending)
            status.ready = updates.pending->update.version;
    }
    status.current = app.context().package_details.version.to_string();
    return status;
}

std::string status_to_json(const UpdateStatus& status) {
    nlohmann::ordered_json json;
    json["current"] = status.current;
    json["ready"] =
        status.ready ? nlohmann::ordered_json(*status.ready) : nlohmann::ordered_json(nullptr);
    return json.dump();
}

}  // namespace shell
