/*
 * Serves the page commands "exit" and "restart". For "exit", the code is read from the JSON body
 * and checked to fit a signed 32-bit int before the call is answered and the app ends with it. For
 * "restart", the call is answered and then the app relaunches.
 */
#include "services/process.hpp"

#include <cstdint>
#include <limits>

#include "app/app.hpp"

namespace platform::services {
namespace {

// The exit code from {"code": n}, a signed 32-bit number.
Result<int> exit_code(const bridge::Invocation& call) {
    const auto* body = std::get_if<bridge::Json>(&call.body);
    if (!body || !body->is_object() || !body->contains("code")) {
        return fail("invalid args `code` for command `exit`: missing required key code");
    }
    const auto& code = (*body)["code"];
    if (!code.is_number_integer())
        return fail("invalid args `code` for command `exit`");
    auto value = code.get<std::int64_t>();
    // An integer outside the int32 range is refused, not truncated: 4294967296 reads fine as int64
    // but is above the maximum.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return fail("invalid args `code` for command `exit`");
    }
    return static_cast<int>(value);
}

}  // namespace

bool ProcessService::handle_command(App& app, bridge::Invocation& call) {
    if (call.command == "exit") {
        auto code = exit_code(call);
        if (!code) {
            call.resolver.reject_text(code.error().message);
            return true;
        }
        // The call is answered before app.exit, so the page gets its reply first.
        call.resolver.resolve(nullptr);
        app.exit(*code);
        return true;
    }
    if (call.command == "restart") {
        call.resolver.resolve(nullptr);
        app.restart();
    }
    return false;
}

}  // namespace platform::services
