// URL Pattern against the public web-platform-tests data: construction, the normalized
// component patterns, test() and exec() with their groups, each case a test of its own.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "conformance_data.hpp"
#include "url/url.hpp"
#include "url/url_pattern.hpp"

using nlohmann::json;
using platform::url::Url;
using platform::url::UrlPattern;
using platform::url::UrlPatternComponentResult;
using platform::url::UrlPatternInit;
using platform::url::UrlPatternInput;
using platform::url::UrlPatternResult;

namespace {

// The eight components in the order both loops in the test walk them. pattern_component and
// result_component map each name to its member and fall back to hash for any name not matched
// earlier.
const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

// One entry of the data file. index is its position in the file and also gives the generated test
// its name, case_N.
struct Case {
    size_t index;
    json data;
};

// The member, or null when absent: operator[] of a const json must not meet a missing key.
const json& member(const json& object, const char* key) {
    // The null is static because member returns it by reference, so it must outlive each call.
    static const json absent;
    const auto found = object.find(key);
    return found == object.end() ? absent : *found;
}

// gtest calls this to print a parameter, so a failing case shows its JSON instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.data.dump();
}

// A load failure is swallowed and gives an empty list, because this runs while the suite is being
// instantiated. The suite then has no cases, and the Loads test reports the error.
std::vector<Case> load_cases() {
    std::vector<Case> cases;
    try {
        const json all = url_tests::load_conformance("urlpattern/urlpatterntestdata.json");
        for (size_t i = 0; i < all.size(); ++i)
            cases.push_back({i, all[i]});
    } catch (const std::exception&) {
        // Reported by the Load test below.
    }
    return cases;
}

// Only keys present in the object are copied, so an absent member stays nullopt and stays distinct
// from an empty string. get<std::string> throws on a value that is not a string.
UrlPatternInit to_init(const json& object) {
    UrlPatternInit init;
    auto read = [&](const char* key, std::optional<std::string>& field) {
        if (object.contains(key))
            field = object[key].get<std::string>();
    };
    read("protocol", init.protocol);
    read("username", init.username);
    read("password", init.password);
    read("hostname", init.hostname);
    read("port", init.port);
    read("pathname", init.pathname);
    read("search", init.search);
    read("hash", init.hash);
    read("baseURL", init.base_url);
    return init;
}

const std::string& pattern_component(const UrlPattern& pattern, const std::string& name) {
    if (name == "protocol")
        return pattern.protocol();
    if (name == "username")
        return pattern.username();
    if (name == "password")
        return pattern.password();
    if (name == "hostname")
        return pattern.hostname();
    if (name == "port")
        return pattern.port();
    if (name == "pathname")
        return pattern.pathname();
    if (name == "search")
        return pattern.search();
    return pattern.hash();
}

const UrlPatternComponentResult& result_component(const UrlPatternResult& result,
                                                  const std::string& name) {
    if (name == "protocol")
        return result.protocol;
    if (name == "username")
        return result.username;
    if (name == "password")
        return result.password;
    if (name == "hostname")
        return result.hostname;
    if (name == "port")
        return result.port;
    if (name == "pathname")
        return result.pathname;
    if (name == "search")
        return result.search;
    return result.hash;
}

// A component listed in exactly_empty_components expects the pattern "" and an exec result with no
// groups, instead of the defaults "*" and {"0": ""}.
bool is_exactly_empty(const json& c, const std::string& component) {
    if (!c.contains("exactly_empty_components"))
        return false;
    for (const auto& name : c["exactly_empty_components"]) {
        if (name == component)
            return true;
    }
    return false;
}

// The suite's rule for components that expected_obj leaves out: the pattern dictionary's
// own text, else the base URL's component when no earlier component is given (a pattern
// inherits from its base only up to the first component it names itself), else "*". A
// pattern never takes user name and password from its base URL, so those stay "*".
std::string expected_pattern(const json& c, const std::string& component,
                             const std::optional<Url>& base) {
    // The order of precedence is: exactly empty, then expected_obj, then the dictionary's own
    // text, then the wildcard or the base URL's component.
    if (is_exactly_empty(c, component))
        return "";
    const json& expected = member(c, "expected_obj");
    if (expected.is_object() && expected.contains(component))
        return expected[component];
    // For a string constructor, first is a string, so the dictionary check below never matches.
    const json& first = c["pattern"].empty() ? json() : c["pattern"][0];
    if (first.is_object() && first.contains(component))
        return first[component];
    // Without a base URL, which includes a base that failed to parse, every component left out is
    // "*".
    if (!base || component == "username" || component == "password")
        return "*";
    // A string constructor names no components of its own, so the components it gave are read from
    // expected_obj.
    const json& given = first.is_object() ? first : expected;
    static const std::vector<std::string> order = {"protocol", "hostname", "port",
                                                   "pathname", "search",   "hash"};
    for (const std::string& earlier : order) {
        if (earlier == component)
            break;
        if (given.is_object() && given.contains(earlier))
            return "*";
    }
    if (component == "protocol")
        return std::string(base->scheme());
    if (component == "hostname")
        return base->hostname();
    if (component == "port")
        return base->port();
    if (component == "pathname")
        return base->pathname();
    // A base with no query or fragment inherits "".
    if (component == "search")
        return std::string(base->query().value_or(""));
    return std::string(base->fragment().value_or(""));
}

// An optional group that took no text holds nullopt and becomes JSON null, so it compares equal to
// null in the data.
json groups_to_json(const UrlPatternComponentResult& result) {
    json groups = json::object();
    for (const auto& [name, value] : result.groups) {
        groups[name] = value ? json(*value) : json(nullptr);
    }
    return groups;
}

// This reverses to_init so that result.inputs can be compared with the case's own input JSON. A
// string input stays a plain string.
json input_to_json(const UrlPatternInput& input) {
    if (const auto* text = std::get_if<std::string>(&input))
        return *text;
    const auto& init = std::get<UrlPatternInit>(input);
    json object = json::object();
    auto write = [&](const char* key, const std::optional<std::string>& field) {
        if (field)
            object[key] = *field;
    };
    write("protocol", init.protocol);
    write("username", init.username);
    write("password", init.password);
    write("hostname", init.hostname);
    write("port", init.port);
    write("pathname", init.pathname);
    write("search", init.search);
    write("hash", init.hash);
    write("baseURL", init.base_url);
    return object;
}

struct Constructor {
    // Holds the constructor arguments in the order the data lists them.
    std::optional<UrlPatternInput> input;  // empty: new URLPattern() with no arguments
    std::optional<std::string> base_url;
    UrlPattern::Options options;
    std::string unsupported;  // why the arguments have no C++ form, if they have none
};

Constructor read_constructor(const json& pattern) {
    Constructor result;
    // An empty array leaves input nullopt; construct then builds from an empty dictionary.
    if (pattern.empty())
        return result;
    result.input = pattern[0].is_string() ? UrlPatternInput(pattern[0].get<std::string>())
                                          : UrlPatternInput(to_init(pattern[0]));
    size_t next = 1;
    if (pattern.size() > next && pattern[next].is_string()) {
        result.base_url = pattern[next].get<std::string>();
        ++next;
    }
    if (pattern.size() > next && pattern[next].is_object()) {
        result.options.ignore_case = pattern[next].value("ignoreCase", false);
        ++next;
    }
    // Any element left after the three positions is a JavaScript argument order that has no typed
    // C++ equivalent.
    if (next < pattern.size()) {
        result.unsupported =
            "JavaScript overload resolution of (input, options, baseURL); typed "
            "C++ arguments cannot be given in that order";
    } else if (result.base_url && std::holds_alternative<UrlPatternInit>(*result.input)) {
        result.unsupported =
            "a dictionary carries its own baseURL; the C++ API takes a separate "
            "base URL only beside a constructor string";
    }
    return result;
}

platform::Result<UrlPattern> construct(const Constructor& args) {
    // No arguments at all behaves like an empty dictionary.
    if (!args.input)
        return UrlPattern::create(UrlPatternInit{}, args.options);
    if (const auto* text = std::get_if<std::string>(&*args.input)) {
        return UrlPattern::create(*text, args.base_url, args.options);
    }
    return UrlPattern::create(std::get<UrlPatternInit>(*args.input), args.options);
}

class UrlPatternTestData : public testing::TestWithParam<Case> {};

TEST_P(UrlPatternTestData, Matches) {
    const json& c = GetParam().data;
    SCOPED_TRACE("case: " + c.dump());
    const Constructor args = read_constructor(c["pattern"]);
    // The reason is shown in the skip message, so unsupported cases stay visible in the test
    // output.
    if (!args.unsupported.empty())
        GTEST_SKIP() << args.unsupported;

    auto pattern = construct(args);
    if (member(c, "expected_obj") == "error") {
        // The streamed message is only evaluated when the expectation fails. pattern then holds a
        // value, so calling pathname() is valid there.
        EXPECT_FALSE(pattern) << "constructed with pathname " << pattern->pathname();
        return;
    }
    ASSERT_TRUE(pattern) << "construction failed: " << pattern.error().message;

    // This is the base that expected_pattern inherits from. A dictionary's own baseURL takes
    // precedence over a separate string. A base that does not parse stays nullopt.
    std::optional<Url> base;
    if (!c["pattern"].empty() && c["pattern"][0].is_object() &&
        c["pattern"][0].contains("baseURL")) {
        if (auto parsed = Url::parse(c["pattern"][0]["baseURL"].get<std::string>()))
            base = *parsed;
    } else if (args.base_url) {
        if (auto parsed = Url::parse(*args.base_url))
            base = *parsed;
    }
    for (const char* component : kComponents) {
        EXPECT_EQ(pattern_component(*pattern, component), expected_pattern(c, component, base))
            << component << " pattern";
    }

    // Cases without inputs only check construction and the normalized patterns.
    if (!c.contains("inputs"))
        return;
    // No arguments at all is test({}) in JavaScript.
    const json inputs = c["inputs"].empty() ? json::array({json::object()}) : c["inputs"];
    // The first input is a string or a dictionary. A second entry, when present, is the base URL
    // string for it.
    const UrlPatternInput input = inputs[0].is_string()
                                      ? UrlPatternInput(inputs[0].get<std::string>())
                                      : UrlPatternInput(to_init(inputs[0]));
    std::optional<std::string> input_base;
    if (inputs.size() > 1)
        input_base = inputs[1].get<std::string>();
    // test and exec get the same input, so their error and match verdicts must agree.
    auto tested = pattern->test(input, input_base);
    auto executed = pattern->exec(input, input_base);
    const json& expected = member(c, "expected_match");
    if (expected == "error") {
        EXPECT_FALSE(tested);
        EXPECT_FALSE(executed);
        return;
    }
    ASSERT_TRUE(tested) << tested.error().message;
    ASSERT_TRUE(executed) << executed.error().message;
    // A null expected_match means no match: test is false and exec is empty.
    EXPECT_EQ(*tested, !expected.is_null());
    if (expected.is_null()) {
        EXPECT_FALSE(executed->has_value());
        return;
    }
    ASSERT_TRUE(executed->has_value()) << "no match";
    const UrlPatternResult& result = **executed;
    for (const char* component : kComponents) {
        // This is the default for a component the expected match leaves out: empty input and group
        // "0" equal to "", as a "*" pattern on empty text gives.
        json want = {{"input", ""}, {"groups", {{"0", ""}}}};
        if (is_exactly_empty(c, component))
            want = {{"input", ""}, {"groups", json::object()}};
        if (expected.contains(component))
            want = expected[component];
        const UrlPatternComponentResult& got = result_component(result, component);
        EXPECT_EQ(got.input, want["input"].get<std::string>()) << component << " input";
        EXPECT_EQ(groups_to_json(got), want["groups"]) << component << " groups";
    }
    // result.inputs must echo the inputs as given, unless expected_match lists its own.
    json want_inputs = inputs;
    if (expected.contains("inputs"))
        want_inputs = expected["inputs"];
    json got_inputs = json::array();
    for (const auto& each : result.inputs)
        got_inputs.push_back(input_to_json(each));
    EXPECT_EQ(got_inputs, want_inputs) << "result inputs";
}

// Names come from the file position, so a case keeps its name for as long as the file's order is
// unchanged.
INSTANTIATE_TEST_SUITE_P(Wpt, UrlPatternTestData, testing::ValuesIn(load_cases()),
                         [](const testing::TestParamInfo<Case>& param) {
                             return "case_" + std::to_string(param.param.index);
                         });

// A missing or unreadable file fails here; otherwise the suite above would just have no cases.
TEST(UrlPatternConformanceFile, Loads) {
    EXPECT_NO_THROW(url_tests::load_conformance("urlpattern/urlpatterntestdata.json"));
}

}  // namespace
