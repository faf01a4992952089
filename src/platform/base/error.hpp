// Failures are values: every fallible call returns Result<T>, and an Error carries the
// exact text that a user, a page or a log line would see.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace platform {

struct [[nodiscard]] Error {
    std::string message;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}
};

template <typename T = void>
using Result = std::expected<T, Error>;

// Shorthand for the failure side of a Result.
inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error(std::move(text)));
}

}  // namespace platform

// Evaluates a Result; on failure returns its error from the enclosing function, otherwise
// yields the value. g++ 12 has no std::expected::and_then, and this keeps call sites flat.
#define TRY(expr)                                                   \
    ({                                                              \
        auto try_result_ = (expr);                                  \
        if (!try_result_)                                           \
            return std::unexpected(std::move(try_result_.error())); \
        std::move(try_result_).value();                             \
    })

// The same for Result<void>.
#define TRY_VOID(expr)                                              \
    do {                                                            \
        auto try_result_ = (expr);                                  \
        if (!try_result_)                                           \
            return std::unexpected(std::move(try_result_.error())); \
    } while (0)
