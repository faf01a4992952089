// Placeholder bodies so that callers link while the parser is written.
#include "url/origin_pattern.hpp"
#include "url/url.hpp"
#include "url/url_pattern.hpp"
#include "url/url_record.hpp"

namespace platform::url {

// Holds the text that a component accessor returns. A default-made one reads "*".
class CompiledComponent {
public:
    std::string text = "*";
};

// Both create overloads fail for every input, so no UrlPattern comes out of them.
Result<UrlPattern> UrlPattern::create(std::string_view, std::optional<std::string_view>, Options) {
    return fail("not implemented");
}
Result<UrlPattern> UrlPattern::create(const UrlPatternInit&, Options) {
    return fail("not implemented");
}
// Answers false for every URL.
bool UrlPattern::test(const Url&) const {
    return false;
}
// This overload succeeds with false rather than returning an error.
Result<bool> UrlPattern::test(const UrlPatternInput&, std::optional<std::string_view>) const {
    return false;
}
// Both exec overloads report no match by returning an empty optional.
Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInput&,
                                                         std::optional<std::string_view>) const {
    return std::nullopt;
}
std::optional<UrlPatternResult> UrlPattern::exec(const Url&) const {
    return std::nullopt;
}
// Each accessor returns a reference to the text stored at its component's index in m_components.
// The reference lives only as long as the pattern does.
const std::string& UrlPattern::protocol() const {
    return m_components[protocol_c]->text;
}
const std::string& UrlPattern::username() const {
    return m_components[username_c]->text;
}
const std::string& UrlPattern::password() const {
    return m_components[password_c]->text;
}
const std::string& UrlPattern::hostname() const {
    return m_components[hostname_c]->text;
}
const std::string& UrlPattern::port() const {
    return m_components[port_c]->text;
}
const std::string& UrlPattern::pathname() const {
    return m_components[pathname_c]->text;
}
const std::string& UrlPattern::search() const {
    return m_components[search_c]->text;
}
const std::string& UrlPattern::hash() const {
    return m_components[hash_c]->text;
}
// No component reports a regular-expression group.
bool UrlPattern::has_regexp_groups() const {
    return false;
}

Result<UrlPattern> compile_origin_pattern(std::string_view) {
    return fail("not implemented");
}
// This returns the plain bool from test rather than a Result.
bool matches_origin_pattern(const UrlPattern& pattern, const Url& url) {
    return pattern.test(url);
}

}  // namespace platform::url
