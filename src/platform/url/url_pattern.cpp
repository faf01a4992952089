/*
 * Builds URL patterns from a constructor string or a dictionary and matches URLs against them. The
 * string form is split into a dictionary by parse_constructor_string. Both forms pass through
 * process_init, every component still unset becomes "*", and compile turns each of the eight
 * components into a shared CompiledComponent with its own canonicalizer and options. Matching
 * reads the eight component texts of a URL or a processed dictionary in Component enum order, and
 * test or match walks them in that order, stopping at the first mismatch or failure.
 */
#include "url/url_pattern.hpp"

#include <cstdio>

#include "url/url_pattern_canonicalize.hpp"
#include "url/url_pattern_component.hpp"
#include "url/url_pattern_constructor_string.hpp"
#include "url/url_pattern_init.hpp"
#include "url/url_record.hpp"

namespace platform::url {

namespace {

// A hostname pattern counts as an IPv6 literal when it starts with "[", or with "{" or "\\"
// directly followed by "[". A text shorter than two characters is never one, so a lone "[" goes to
// the ordinary hostname canonicalizer.
bool hostname_pattern_is_ipv6(std::string_view input) {
    if (input.size() < 2)
        return false;
    return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// The eight component texts of a URL, in component order.
std::array<std::string, 8> components_of(const Url& url) {
    // The order must follow the Component enum, since test and match pair values[i] with
    // m_components[i]. An absent query or fragment reads as empty text.
    return {std::string(url.scheme()),
            url.username(),
            url.password(),
            url.hostname(),
            url.port(),
            url.pathname(),
            std::string(url.query().value_or("")),
            std::string(url.fragment().value_or(""))};
}

// Same order as the Url overload; an unset component reads as empty text.
std::array<std::string, 8> components_of(const UrlPatternInit& init) {
    return {init.protocol.value_or(""), init.username.value_or(""), init.password.value_or(""),
            init.hostname.value_or(""), init.port.value_or(""),     init.pathname.value_or(""),
            init.search.value_or(""),   init.hash.value_or("")};
}

}  // namespace

// A string without a protocol fails unless a base URL is given. For example, "/books/:id" alone
// fails, while with a base the base text is stored in the dictionary that create passes to
// process_init.
Result<UrlPattern> UrlPattern::create(std::string_view pattern,
                                      std::optional<std::string_view> base_url, Options options) {
    ConstructorStringResult parsed = TRY(parse_constructor_string(pattern));
    if (!base_url && !parsed.init.protocol) {
        return fail("URL pattern \"" + std::string(pattern) +
                    "\" is relative and no base URL was given");
    }
    if (base_url)
        parsed.init.base_url = std::string(*base_url);
    return create(parsed.init, options);
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init, Options options) {
    // Processed against an empty dictionary of defaults; whatever is still unset afterwards
    // becomes "*" below and matches anything.
    UrlPatternInit processed = TRY(process_init(init, InitType::pattern, UrlPatternInit{}));
    for (auto* component :
         {&processed.protocol, &processed.username, &processed.password, &processed.hostname,
          &processed.port, &processed.pathname, &processed.search, &processed.hash}) {
        if (!*component)
            *component = "*";
    }
    // Compares the port as text with the default of a literal special scheme: protocol "https"
    // with port "443" becomes "". A protocol pattern such as "http{s}?" is no scheme name here, so
    // its port is kept.
    if (is_special_scheme(*processed.protocol) && default_port(*processed.protocol).has_value() &&
        *processed.port == std::to_string(*default_port(*processed.protocol))) {
        processed.port = "";
    }
    return compile(processed, options);
}

// Compiles the components in enum order; the first compile failure stops the whole pattern.
Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& processed, Options options) {
    const PatternOptions plain = default_pattern_options();
    Components c;
    c[protocol_c] =
        TRY(CompiledComponent::compile(*processed.protocol, canonicalize_protocol, plain));
    c[username_c] =
        TRY(CompiledComponent::compile(*processed.username, canonicalize_username, plain));
    c[password_c] =
        TRY(CompiledComponent::compile(*processed.password, canonicalize_password, plain));
    // Hostnames that look like IPv6 literals use the canonicalizer that accepts only hex digits,
    // brackets and colons and lowercases the letters.
    const EncodingCallback hostname_encoding = hostname_pattern_is_ipv6(*processed.hostname)
                                                   ? EncodingCallback(canonicalize_ipv6_hostname)
                                                   : EncodingCallback(canonicalize_hostname);
    c[hostname_c] = TRY(CompiledComponent::compile(*processed.hostname, hostname_encoding,
                                                   hostname_pattern_options()));
    // canonicalize_port takes a second, defaulted protocol parameter, so it is wrapped to fit the
    // one-argument callback. No protocol is passed, so no port is treated as a default here.
    const EncodingCallback port_encoding = [](std::string_view value) {
        return canonicalize_port(value);
    };
    c[port_c] = TRY(CompiledComponent::compile(*processed.port, port_encoding, plain));
    // Case is ignored, when asked, only where URLs keep it: path, query and fragment.
    PatternOptions compile_options = plain;
    compile_options.ignore_case = options.ignore_case;
    // The path form depends on the compiled protocol. If the protocol pattern matches any special
    // scheme ("http{s}?" matches "http"), the pathname is read as a hierarchical path with path
    // options; otherwise it is read as an opaque path.
    if (TRY(c[protocol_c]->matches_a_special_scheme())) {
        PatternOptions path_options = pathname_pattern_options();
        path_options.ignore_case = options.ignore_case;
        c[pathname_c] = TRY(
            CompiledComponent::compile(*processed.pathname, canonicalize_pathname, path_options));
    } else {
        c[pathname_c] = TRY(CompiledComponent::compile(
            *processed.pathname, canonicalize_opaque_pathname, compile_options));
    }
    c[search_c] =
        TRY(CompiledComponent::compile(*processed.search, canonicalize_search, compile_options));
    c[hash_c] =
        TRY(CompiledComponent::compile(*processed.hash, canonicalize_hash, compile_options));
    return UrlPattern(std::move(c));
}

// Returns false at the first mismatching component. A component that cannot decide fails the whole
// call instead.
Result<bool> UrlPattern::test(const Url& url) const {
    const auto values = components_of(url);
    for (size_t i = 0; i < component_count; ++i) {
        if (!TRY(m_components[i]->test(values[i])))
            return false;
    }
    return true;
}

// The URL's href is recorded as the only input of the result.
Result<std::optional<UrlPatternResult>> UrlPattern::exec(const Url& url) const {
    return match(components_of(url), {UrlPatternInput(url.href())});
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(
    const UrlPatternInput& input, std::optional<std::string_view> base_url) const {
    // The result lists what the caller gave: the input itself, plus the base URL text once that
    // base has parsed.
    std::vector<UrlPatternInput> inputs{input};
    if (const auto* init = std::get_if<UrlPatternInit>(&input)) {
        if (base_url)
            return fail("a base URL cannot be given with a URL pattern dictionary");
        // Every default is set to empty text, unlike create, which passes an empty dictionary of
        // defaults.
        UrlPatternInit defaults;
        for (auto* component :
             {&defaults.protocol, &defaults.username, &defaults.password, &defaults.hostname,
              &defaults.port, &defaults.pathname, &defaults.search, &defaults.hash}) {
            *component = "";
        }
        auto processed = process_init(*init, InitType::url, defaults);
        // A dictionary that is no valid URL matches nothing; it is not an error.
        if (!processed)
            return std::optional<UrlPatternResult>();
        return match(components_of(*processed), std::move(inputs));
    }
    // Not a dictionary, so the variant holds URL text.
    const std::string& text = std::get<std::string>(input);
    std::optional<Url> base;
    if (base_url) {
        // An unparsable base or text yields no match rather than an error.
        auto parsed_base = Url::parse(*base_url);
        if (!parsed_base)
            return std::optional<UrlPatternResult>();
        base = std::move(*parsed_base);
        inputs.emplace_back(std::string(*base_url));
    }
    auto url = Url::parse(text, base ? &*base : nullptr);
    if (!url)
        return std::optional<UrlPatternResult>();
    return match(components_of(*url), std::move(inputs));
}

// Any failure from exec is passed on; only an empty result becomes false.
Result<bool> UrlPattern::test(const UrlPatternInput& input,
                              std::optional<std::string_view> base_url) const {
    auto result = TRY(exec(input, base_url));
    return result.has_value();
}

Result<std::optional<UrlPatternResult>> UrlPattern::match(
    const std::array<std::string, component_count>& values,
    std::vector<UrlPatternInput> inputs) const {
    // Fills the result one component at a time. A mismatch anywhere discards what earlier
    // components captured and returns no result.
    UrlPatternResult result;
    result.inputs = std::move(inputs);
    // Targets follow Component enum order, so targets[i] receives the match of m_components[i].
    UrlPatternComponentResult* targets[component_count] = {
        &result.protocol, &result.username, &result.password, &result.hostname,
        &result.port,     &result.pathname, &result.search,   &result.hash};
    for (size_t i = 0; i < component_count; ++i) {
        auto component = TRY(m_components[i]->exec(values[i]));
        if (!component)
            return std::optional<UrlPatternResult>();
        *targets[i] = std::move(*component);
    }
    return result;
}

// Each accessor returns a reference into a shared compiled component; it stays valid while this
// pattern or a copy holding the same component lives.
const std::string& UrlPattern::protocol() const {
    return m_components[protocol_c]->pattern_string();
}
const std::string& UrlPattern::username() const {
    return m_components[username_c]->pattern_string();
}
const std::string& UrlPattern::password() const {
    return m_components[password_c]->pattern_string();
}
const std::string& UrlPattern::hostname() const {
    return m_components[hostname_c]->pattern_string();
}
const std::string& UrlPattern::port() const {
    return m_components[port_c]->pattern_string();
}
const std::string& UrlPattern::pathname() const {
    return m_components[pathname_c]->pattern_string();
}
const std::string& UrlPattern::search() const {
    return m_components[search_c]->pattern_string();
}
const std::string& UrlPattern::hash() const {
    return m_components[hash_c]->pattern_string();
}

// True as soon as any component holds a regexp part.
bool UrlPattern::has_regexp_groups() const {
    for (const auto& component : m_components) {
        if (component->has_regexp_groups())
            return true;
    }
    return false;
}

}  // namespace platform::url
