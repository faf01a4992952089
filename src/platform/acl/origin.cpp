/*
 * Compiles origin patterns and decides whether a grant's origin covers a page.
 * GrantOrigin::matches settles every local case itself and hands remote pages to the compiled URL
 * pattern, whose errors pass back unchanged.
 */
#include "acl/origin.hpp"

#include "url/origin_pattern.hpp"

namespace platform::acl {

Result<OriginPattern> OriginPattern::compile(std::string_view pattern_text) {
    auto compiled = url::compile_origin_pattern(pattern_text);
    if (!compiled) {
        return fail("invalid origin pattern \"" + std::string(pattern_text) +
                    "\": " + compiled.error().message);
    }
    return OriginPattern{std::string(pattern_text),
                         std::make_shared<const url::UrlPattern>(std::move(*compiled))};
}

Result<bool> OriginPattern::matches(const url::Url& page_url) const {
    // A pattern built without compile has a null pointer, and this yields an error rather than a
    // dereference.
    if (!compiled)
        return fail("origin pattern \"" + pattern_text + "\" was never compiled");
    return url::matches_origin_pattern(*compiled, page_url);
}

Result<bool> GrantOrigin::matches(const PageOrigin& page) const {
    if (is_local() || page.is_local()) {
        // A local grant against a remote page, or the reverse, gives false and never an error.
        return is_local() && page.is_local();
    }
    return pattern().matches(page.url());
}

}  // namespace platform::acl
