#include "acl/glob.hpp"

#include <fnmatch.h>

#include <string>

namespace platform::acl {

namespace {

bool has_wildcard(std::string_view pattern) {
    return pattern.find_first_of("*?[\\") != std::string_view::npos;
}

}  // namespace

Result<Glob> Glob::compile(std::string_view pattern) {
    // fnmatch reads C strings: a NUL would silently cut the pattern short.
    if (const std::size_t nul = pattern.find('\0'); nul != std::string_view::npos) {
        return fail("invalid glob pattern \"" + std::string(pattern.substr(0, nul)) +
                    "\\0...\": it contains a NUL character");
    }
    // A lone trailing backslash escapes nothing; glibc would never match it, which would
    // hide a typo in a grant.
    std::size_t backslashes = 0;
    for (auto it = pattern.rbegin(); it != pattern.rend() && *it == '\\'; ++it) {
        ++backslashes;
    }
    if (backslashes % 2 == 1) {
        return fail("invalid glob pattern \"" + std::string(pattern) +
                    "\": it ends in an unfinished escape");
    }
    const Kind kind = has_wildcard(pattern) ? Kind::wildcard : Kind::literal;
    return Glob(std::string(pattern), kind);
}

bool Glob::matches(std::string_view label) const {
    if (m_kind == Kind::literal) {
        return label == m_pattern;
    }
    // A label with a NUL cannot be handed to fnmatch whole, so it matches no wildcard
    // pattern rather than a shortened form of itself.
    if (label.find('\0') != std::string_view::npos) {
        return false;
    }
    // No FNM_PATHNAME or FNM_PERIOD: labels are not paths, so "*" and "**" cross every
    // character alike, and no FNM_CASEFOLD: labels compare case-sensitively.
    return fnmatch(m_pattern.c_str(), std::string(label).c_str(), 0) == 0;
}

}  // namespace platform::acl
