// Semantic versions (Semantic Versioning 2.0.0): parsing, canonical text and the two orderings
// the framework needs. Pure functions; any thread may call them.
#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace platform {

struct SemVer {
    // The three numbers are kept as their decimal digits (no leading zero except "0" itself),
    // so that versions with numbers beyond 64 bits still parse and order correctly.
    std::string major = "0";
    std::string minor = "0";
    std::string patch = "0";
    // Dot-separated identifiers after "-" and after "+", in order; empty when absent.
    std::vector<std::string> pre_release;
    std::vector<std::string> build;

    // Parses the whole text; nothing may precede or follow the version (no "v", no spaces).
    static Result<SemVer> parse(std::string_view text);

    // The canonical text: major.minor.patch[-pre.release][+build.metadata].
    std::string to_string() const;

    // Equality in every part, build metadata included.
    bool operator==(const SemVer&) const = default;
};

// Precedence as Semantic Versioning 2.0.0 defines it: build metadata is ignored, so two
// versions that differ only there compare equal.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

// A total order that refines precedence with build metadata, used to decide whether an
// offered update is newer: without build metadata ranks below with it; identifiers compare
// in turn, digits-only below any other, digits-only by value (leading zeros ignored, then the
// longer text above), others byte by byte, and a prefix list below the longer list.
std::strong_ordering compare_including_build(const SemVer& a, const SemVer& b);

}  // namespace platform
