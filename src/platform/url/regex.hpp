// A compiled ECMAScript regular expression, run by PCRE2. Immutable once made: copies share
// the compiled code, and any thread may match with it at the same time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace platform::url {

enum class CaseSensitivity { sensitive, insensitive };

class Regex {
public:
    // `pattern` is ECMAScript syntax with the "v" flag; see ecma_regex.hpp.
    static platform::Result<Regex> compile(std::string_view pattern, CaseSensitivity sensitivity);

    // Matches the whole regex against `subject` (UTF-8) from its start. On a match, fills
    // `groups` (if given) with capture groups 1..n; a group that took no part is nullopt.
    // A match that cannot be decided (its backtracking budget runs out, or PCRE2 reports any
    // other failure) is an error, never "no match": callers that guard something must not
    // read it as either answer.
    platform::Result<bool> match(std::string_view subject,
                                 std::vector<std::optional<std::string>>* groups = nullptr) const;

    // The most backtracking steps one match may take before it is given up as an error.
    static constexpr uint32_t kMatchStepLimit = 1'000'000;

private:
    struct Code;
    explicit Regex(std::shared_ptr<const Code> code) : m_code(std::move(code)) {}
    std::shared_ptr<const Code> m_code;
};

}  // namespace platform::url
