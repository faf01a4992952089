// Semantic versions on any text: a version that parses has a canonical text that reads back
// as itself, and both orderings are total orders on it and a second version (the text after
// the first line feed).
#include <compare>

#include "base/semver.hpp"
#include "fuzz_input.hpp"

namespace {

using platform::SemVer;

std::strong_ordering reversed(std::strong_ordering order) {
    return 0 <=> order;
}

void check_orderings(const SemVer& a, const SemVer& b) {
    fuzz::require(
        platform::compare_precedence(a, b) == reversed(platform::compare_precedence(b, a)),
        "precedence is antisymmetric");
    const auto including = platform::compare_including_build(a, b);
    fuzz::require(including == reversed(platform::compare_including_build(b, a)),
                  "the order with build metadata is antisymmetric");
    fuzz::require((including == 0) == (a == b), "only equal versions are equal with build");
    const auto precedence = platform::compare_precedence(a, b);
    fuzz::require(precedence == 0 || including == precedence,
                  "build metadata only refines precedence");
}

void check(const SemVer& version) {
    auto again = SemVer::parse(version.to_string());
    fuzz::require(again.has_value() && *again == version, "the canonical text reads back");
    check_orderings(version, version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    const std::size_t split = text.find('\n');
    auto first = SemVer::parse(text.substr(0, split));
    if (first)
        check(*first);
    if (split == std::string_view::npos)
        return 0;
    auto second = SemVer::parse(text.substr(split + 1));
    if (!second)
        return 0;
    check(*second);
    if (first)
        check_orderings(*first, *second);
    return 0;
}
