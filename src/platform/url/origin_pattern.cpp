#include "url/origin_pattern.hpp"

#include "url/url_pattern_constructor_string.hpp"

namespace platform::url {

// A grant names an origin; the page's path, query and fragment must not decide whether it
// holds. The constructor-string rules alone would give "https://host/" the path "/" only and
// "https://host?" an empty query only, so those are opened up here. The port is left open
// when the text names none, where the current constructor-string rules would otherwise
// narrow it to the scheme's default: the grant is for the host, on whatever port it serves.
Result<UrlPattern> compile_origin_pattern(std::string_view pattern_text) {
    ConstructorStringResult parsed = TRY(parse_constructor_string(pattern_text));
    UrlPatternInit& init = parsed.init;
    if (!init.protocol) {
        return fail("origin pattern \"" + std::string(pattern_text) + "\" has no scheme");
    }
    if (!init.search || init.search->empty())
        init.search = "*";
    if (!init.hash || init.hash->empty())
        init.hash = "*";
    if (!init.pathname || init.pathname->empty() || *init.pathname == "/")
        init.pathname = "*";
    if (parsed.port_implied)
        init.port.reset();
    return UrlPattern::create(init);
}

Result<bool> matches_origin_pattern(const UrlPattern& pattern, const Url& url) {
    return pattern.test(url);
}

}  // namespace platform::url
