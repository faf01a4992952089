// The WHATWG URL parser against the public web-platform-tests data: every parsing case,
// every setter case and every domain-to-ASCII case, each as a test of its own.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "conformance_data.hpp"
#include "url/url.hpp"

using nlohmann::json;
using platform::url::Url;

namespace {

// Cases that cannot pass with the system's ICU 72, whose UTS 46 tables are Unicode 15.0's;
// the suite expects the Unicode 15.1 and 16.0 tables. The web engine maps hosts with the same
// ICU, so on this system the program and the engine agree on these hosts too.
const std::map<std::string, std::string>& idna_skips() {
    static const std::string unicode16 = "ICU 72's UTS 46 table is Unicode 15.0's; in 16.0 ";
    static const std::string sharp_s =
        "ICU 72's UTS 46 table is Unicode 15.0's, where U+1E9E maps to \"ss\"; since 15.1 it "
        "maps to U+00DF";
    static const std::map<std::string, std::string> skips = {
        {"look\u180eout.net", unicode16 + "U+180E is ignored, in 15.0 it is disallowed"},
        {"look\u206bout.net", unicode16 + "U+206B is ignored, in 15.0 it is disallowed"},
        {"\u04c0.com", unicode16 + "U+04C0 maps to U+04CF, in 15.0 it is disallowed"},
        {"\u2183.com", unicode16 + "U+2183 maps to U+2184, in 15.0 it is disallowed"},
        {"\U0002f868.com", unicode16 + "U+2F868 maps to U+36FC, in 15.0 it is disallowed"},
        {"\u1e9e.com", sharp_s},
        {"\u1e9e.foo.com", sharp_s},
    };
    return skips;
}

struct Case {
    size_t index;
    json data;
};

std::vector<Case> load_cases(const std::string& file) {
    std::vector<Case> cases;
    try {
        const json all = url_tests::load_conformance(file);
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].is_object())
                cases.push_back({i, all[i]});
        }
    } catch (const std::exception&) {
        // Reported by the LoadsSuites test below.
    }
    return cases;
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
    return "case_" + std::to_string(info.param.index);
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.data.dump();
}

std::string getter(const Url& url, const std::string& name) {
    if (name == "href")
        return url.href();
    if (name == "origin")
        return url.origin();
    if (name == "protocol")
        return url.protocol();
    if (name == "username")
        return url.username();
    if (name == "password")
        return url.password();
    if (name == "host")
        return url.host();
    if (name == "hostname")
        return url.hostname();
    if (name == "port")
        return url.port();
    if (name == "pathname")
        return url.pathname();
    if (name == "search")
        return url.search();
    if (name == "hash")
        return url.hash();
    ADD_FAILURE() << "unknown getter " << name;
    return {};
}

const char* const kUrlGetters[] = {"href",     "protocol", "username", "password", "host",
                                   "hostname", "port",     "pathname", "search",   "hash"};

class UrlTestData : public testing::TestWithParam<Case> {};

TEST_P(UrlTestData, Parses) {
    const json& c = GetParam().data;
    const std::string input = c["input"];
    SCOPED_TRACE("input: " + input +
                 "  base: " + (c["base"].is_null() ? "null" : c["base"].dump()));
    if (auto skip = idna_skips().find(input); skip != idna_skips().end()) {
        GTEST_SKIP() << skip->second;
    }
    std::optional<Url> base;
    if (c["base"].is_string()) {
        auto parsed_base = Url::parse(c["base"].get<std::string>());
        ASSERT_TRUE(parsed_base) << "base does not parse: " << parsed_base.error().message;
        base = *parsed_base;
    }
    auto url = Url::parse(input, base ? &*base : nullptr);
    if (c.value("failure", false)) {
        EXPECT_FALSE(url) << "parsed as " << url->href();
        if (c.contains("relativeTo")) {
            // Such inputs fail on their own but parse against a base of the named kind.
            const std::string scheme = input.starts_with("https:") ? "https" : "http";
            auto hierarchical = Url::parse(scheme + "://example.test/dir/file");
            ASSERT_TRUE(hierarchical);
            EXPECT_TRUE(Url::parse(input, &*hierarchical)) << "against a hierarchical base";
            if (c["relativeTo"] == "any-base") {
                auto opaque = Url::parse("sc:opaque");
                ASSERT_TRUE(opaque);
                EXPECT_TRUE(Url::parse(input, &*opaque)) << "against an opaque-path base";
            }
        }
        return;
    }
    ASSERT_TRUE(url) << "failed: " << url.error().message;
    for (const char* name : kUrlGetters) {
        EXPECT_EQ(getter(*url, name), c[name].get<std::string>()) << name;
    }
    if (c.contains("origin")) {
        EXPECT_EQ(url->origin(), c["origin"].get<std::string>());
    }
    // The serialization is a fixed point of the parser.
    auto again = Url::parse(url->href());
    ASSERT_TRUE(again) << "own href does not parse: " << url->href();
    EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData, testing::ValuesIn(load_cases("url/urltestdata.json")),
                         case_name);

struct SetterCase {
    std::string setter;
    size_t index;
    json data;
};

void PrintTo(const SetterCase& c, std::ostream* os) {
    *os << c.setter << " " << c.data.dump();
}

std::vector<SetterCase> load_setter_cases() {
    std::vector<SetterCase> cases;
    try {
        const json all = url_tests::load_conformance("url/setters_tests.json");
        for (const auto& [setter, list] : all.items()) {
            if (setter == "comment")
                continue;
            for (size_t i = 0; i < list.size(); ++i)
                cases.push_back({setter, i, list[i]});
        }
    } catch (const std::exception&) {
    }
    return cases;
}

void apply_setter(Url& url, const std::string& setter, const std::string& value) {
    if (setter == "href") {
        (void)url.set_href(value);
    } else if (setter == "protocol") {
        url.set_protocol(value);
    } else if (setter == "username") {
        url.set_username(value);
    } else if (setter == "password") {
        url.set_password(value);
    } else if (setter == "host") {
        url.set_host(value);
    } else if (setter == "hostname") {
        url.set_hostname(value);
    } else if (setter == "port") {
        url.set_port(value);
    } else if (setter == "pathname") {
        url.set_pathname(value);
    } else if (setter == "search") {
        url.set_search(value);
    } else if (setter == "hash") {
        url.set_hash(value);
    } else {
        ADD_FAILURE() << "unknown setter " << setter;
    }
}

class SettersTestData : public testing::TestWithParam<SetterCase> {};

TEST_P(SettersTestData, Sets) {
    const SetterCase& c = GetParam();
    const std::string href = c.data["href"];
    const std::string value = c.data["new_value"];
    SCOPED_TRACE("set " + c.setter + " of " + href + " to " + json(value).dump());
    auto url = Url::parse(href);
    ASSERT_TRUE(url) << url.error().message;
    apply_setter(*url, c.setter, value);
    for (const auto& [name, expected] : c.data["expected"].items()) {
        EXPECT_EQ(getter(*url, name), expected.get<std::string>()) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Wpt, SettersTestData, testing::ValuesIn(load_setter_cases()),
                         [](const testing::TestParamInfo<SetterCase>& param) {
                             return param.param.setter + "_" + std::to_string(param.param.index);
                         });

class ToAsciiTestData : public testing::TestWithParam<Case> {};

// Read through the URL parser, as the suite's own harness does: the host of
// "https://" + input + "/x", and the host setter on a URL of a special scheme.
TEST_P(ToAsciiTestData, MapsHost) {
    const json& c = GetParam().data;
    const std::string input = c["input"];
    SCOPED_TRACE("input: " + input);
    if (auto skip = idna_skips().find(input); skip != idna_skips().end()) {
        GTEST_SKIP() << skip->second;
    }
    auto url = Url::parse("https://" + input + "/x");
    auto set = Url::parse("https://x/x");
    ASSERT_TRUE(set);
    set->set_host(input);
    if (c["output"].is_null()) {
        EXPECT_FALSE(url) << "parsed with host " << url->host();
        EXPECT_EQ(set->host(), "x");
        return;
    }
    const std::string expected = c["output"];
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(url->host(), expected);
    EXPECT_EQ(url->pathname(), "/x");
    EXPECT_EQ(set->host(), expected);
}

INSTANTIATE_TEST_SUITE_P(Wpt, ToAsciiTestData, testing::ValuesIn(load_cases("url/toascii.json")),
                         case_name);

// The parameterized suites above would pass with no cases at all if a file failed to load.
TEST(UrlConformanceFiles, Load) {
    for (const char* file :
         {"url/urltestdata.json", "url/setters_tests.json", "url/toascii.json"}) {
        EXPECT_NO_THROW(url_tests::load_conformance(file)) << file;
    }
}

}  // namespace
