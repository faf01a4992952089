// Where a page command comes from, and the origins a grant allows it from.
//
// Threads: all of these are immutable values once made; any thread may match with them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "url/url.hpp"

namespace platform::url {
class UrlPattern;
}

namespace platform::acl {

// A remote origin a grant allows, as written and compiled. The compiled pattern is made once
// and shared by every copy of the grant, so copying a grant out of the table is cheap.
struct OriginPattern {
    std::string pattern_text;
    std::shared_ptr<const url::UrlPattern> compiled;

    // Compiles with the origin rules: no search, hash or path given means any.
    static Result<OriginPattern> compile(std::string_view pattern_text);

    // An error when the compiled pattern cannot decide the URL, or there is none.
    Result<bool> matches(const url::Url& page_url) const;
};

// The page that makes a call: one the application serves itself, or a remote page.
class PageOrigin {
public:
    static PageOrigin local() { return PageOrigin(std::nullopt); }
    static PageOrigin remote(url::Url page_url) { return PageOrigin(std::move(page_url)); }

    bool is_local() const { return !m_url.has_value(); }
    // Only for a remote page.
    const url::Url& url() const { return *m_url; }

private:
    explicit PageOrigin(std::optional<url::Url> page_url) : m_url(std::move(page_url)) {}
    std::optional<url::Url> m_url;
};

// The origins one grant covers: the application's own pages, or remote pages that match a
// pattern. A remote grant never covers a local page, and a local grant no remote one.
class GrantOrigin {
public:
    static GrantOrigin local() { return GrantOrigin(std::nullopt); }
    static GrantOrigin remote(OriginPattern pattern) { return GrantOrigin(std::move(pattern)); }

    bool is_local() const { return !m_pattern.has_value(); }
    // Only for a remote grant.
    const OriginPattern& pattern() const { return *m_pattern; }

    // An error only when a remote pattern cannot decide a remote page's URL; the caller
    // chooses the safe reading (a grant does not hold, a denial does).
    Result<bool> matches(const PageOrigin& page) const;

private:
    explicit GrantOrigin(std::optional<OriginPattern> pattern) : m_pattern(std::move(pattern)) {}
    std::optional<OriginPattern> m_pattern;
};

}  // namespace platform::acl
