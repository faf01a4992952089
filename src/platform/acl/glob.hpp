// Glob patterns over window and web-view labels. A pattern must match the whole label,
// case-sensitively, with the usual shell syntax: "*", "?", bracket classes, "**".
//
// Threads: a compiled Glob is immutable; any thread may match with it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace platform::acl {

class Glob {
public:
    // Checks the pattern once so that matching never meets a malformed one.
    static Result<Glob> compile(std::string_view pattern);

    bool matches(std::string_view label) const;

    const std::string& pattern() const { return m_pattern; }

private:
    enum class Kind { literal, wildcard };

    Glob(std::string pattern, Kind kind) : m_pattern(std::move(pattern)), m_kind(kind) {}

    std::string m_pattern;
    Kind m_kind;
};

}  // namespace platform::acl
