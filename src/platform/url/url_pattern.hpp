// URL patterns by the rules of the WHATWG URL Pattern Standard: a pattern for each of the
// eight URL components, compiled into an anchored regular expression, tested against URLs.
// A compiled pattern is immutable; copies share the compiled expressions and any thread may
// test with it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "url/url.hpp"

namespace platform::url {

// The dictionary form of a pattern or of a test input: each component given or not.
struct UrlPatternInit {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
    std::optional<std::string> base_url;
};

// What a test or exec call was given: a URL text (with an optional base text) or a dictionary.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

// One component's match: the text matched and the groups in pattern order; a group that did
// not take part in the match has no value.
struct UrlPatternComponentResult {
    std::string input;
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
    std::vector<UrlPatternInput> inputs;
    UrlPatternComponentResult protocol;
    UrlPatternComponentResult username;
    UrlPatternComponentResult password;
    UrlPatternComponentResult hostname;
    UrlPatternComponentResult port;
    UrlPatternComponentResult pathname;
    UrlPatternComponentResult search;
    UrlPatternComponentResult hash;
};

struct UrlPatternOptions {
    bool ignore_case = false;
};

class CompiledComponent;

class UrlPattern {
public:
    using Options = UrlPatternOptions;

    // From a constructor string such as "https://*.example.com/:path*", with an optional base
    // URL text for the parts the string leaves out.
    static platform::Result<UrlPattern> create(std::string_view pattern,
                                               std::optional<std::string_view> base_url = {},
                                               Options options = {});
    // From a dictionary; components it leaves out match anything (unless base_url gives them).
    static platform::Result<UrlPattern> create(const UrlPatternInit& init, Options options = {});

    // Whether the URL matches every component. A component whose expression cannot decide its
    // input (see Regex::match) makes every form of test and exec fail: such an answer is
    // neither a match nor a mismatch.
    platform::Result<bool> test(const Url& url) const;
    // A text that does not parse as a URL does not match. The failures are a base given
    // beside a dictionary input, which the standard refuses, and an undecided component.
    platform::Result<bool> test(const UrlPatternInput& input,
                                std::optional<std::string_view> base_url = {}) const;
    platform::Result<std::optional<UrlPatternResult>> exec(
        const UrlPatternInput& input, std::optional<std::string_view> base_url = {}) const;
    platform::Result<std::optional<UrlPatternResult>> exec(const Url& url) const;

    // The normalized pattern text of each component.
    const std::string& protocol() const;
    const std::string& username() const;
    const std::string& password() const;
    const std::string& hostname() const;
    const std::string& port() const;
    const std::string& pathname() const;
    const std::string& search() const;
    const std::string& hash() const;
    // Whether any component holds a custom regular expression group such as "(\\d+)".
    bool has_regexp_groups() const;

private:
    enum Component {
        protocol_c,
        username_c,
        password_c,
        hostname_c,
        port_c,
        pathname_c,
        search_c,
        hash_c,
        component_count
    };
    using Components = std::array<std::shared_ptr<const CompiledComponent>, component_count>;

    explicit UrlPattern(Components components) : m_components(std::move(components)) {}
    static platform::Result<UrlPattern> compile(const UrlPatternInit& processed, Options options);
    platform::Result<std::optional<UrlPatternResult>> match(
        const std::array<std::string, component_count>& values,
        std::vector<UrlPatternInput> inputs) const;

    Components m_components;
};

}  // namespace platform::url
