// The origin patterns of the permission grants: the service pattern and the development
// pattern against the page URLs that must pass and those that must not.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "url/origin_pattern.hpp"
#include "url/url.hpp"

using platform::url::compile_origin_pattern;
using platform::url::matches_origin_pattern;
using platform::url::Url;

namespace {

struct OriginCase {
    const char* page_url;
    bool allowed;
};

void expect_matches(const std::string& pattern_text, const std::vector<OriginCase>& cases) {
    auto pattern = compile_origin_pattern(pattern_text);
    ASSERT_TRUE(pattern) << pattern.error().message;
    for (const auto& c : cases) {
        SCOPED_TRACE(pattern_text + " against " + c.page_url);
        auto url = Url::parse(c.page_url);
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_EQ(matches_origin_pattern(*pattern, *url), c.allowed);
    }
}

TEST(OriginPattern, ServicePatternAllowsEveryPageOfTheHostOverHttps) {
    expect_matches("https://brivan.app/*",
                   {
                       {"https://brivan.app/", true},
                       {"https://brivan.app/?source=app", true},
                       {"https://brivan.app/inbox/42?filter=unread#top", true},
                       {"https://brivan.app:8443/x", true},
                       {"https://user:secret@brivan.app/x", true},
                       {"HTTPS://BRIVAN.APP:443/x", true},
                       {"https://brivan.app", true},
                       {"https://brivan.app./", false},
                       {"http://brivan.app/", false},
                       {"wss://brivan.app/", false},
                       {"https://evil.test/", false},
                       {"https://sub.brivan.app/", false},
                       {"https://brivan.app.evil.test/", false},
                       {"https://evilbrivan.app/", false},
                       {"https://brivan.app@evil.test/", false},
                   });
}

TEST(OriginPattern, DevelopmentPatternAllowsOnlyLocalhostAtItsPort) {
    expect_matches("http://localhost:5173", {
                                                {"http://localhost:5173/", true},
                                                {"http://localhost:5173/any/path?q=1#h", true},
                                                {"http://LOCALHOST:5173/", true},
                                                {"http://localhost:5174/", false},
                                                {"http://localhost/", false},
                                                {"https://localhost:5173/", false},
                                                {"http://127.0.0.1:5173/", false},
                                                {"http://[::1]:5173/", false},
                                            });
}

TEST(OriginPattern, OpensPathSearchAndHashUnlessTheTextNamesThem) {
    struct Expected {
        const char* text;
        const char* port;
        const char* pathname;
        const char* search;
        const char* hash;
    };
    const Expected cases[] = {
        {"https://brivan.app/*", "*", "/*", "*", "*"},
        {"https://brivan.app/", "*", "*", "*", "*"},
        {"https://brivan.app", "*", "*", "*", "*"},
        {"https://brivan.app/?#", "*", "*", "*", "*"},
        {"https://brivan.app:8443/app/*\\?mode=desktop", "8443", "/app/*", "mode=desktop", "*"},
        {"https://brivan.app:443/x", "", "/x", "*", "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto pattern = compile_origin_pattern(c.text);
        ASSERT_TRUE(pattern) << pattern.error().message;
        EXPECT_EQ(pattern->protocol(), "https");
        EXPECT_EQ(pattern->hostname(), "brivan.app");
        EXPECT_EQ(pattern->username(), "*");
        EXPECT_EQ(pattern->password(), "*");
        EXPECT_EQ(pattern->port(), c.port);
        EXPECT_EQ(pattern->pathname(), c.pathname);
        EXPECT_EQ(pattern->search(), c.search);
        EXPECT_EQ(pattern->hash(), c.hash);
    }
}

TEST(OriginPattern, RefusesTextsThatAreNoPattern) {
    for (const char* text : {"", "brivan.app/*", "/relative/*", "https://bri van.app/*",
                             "https://brivan.app/(", "https://brivan.app/:a/:a",
                             "https://brivan.app/:id./..", "https://brivan%00\xC3\xA9.app/*"}) {
        SCOPED_TRACE(text);
        auto pattern = compile_origin_pattern(text);
        ASSERT_FALSE(pattern);
        EXPECT_FALSE(pattern.error().message.empty());
    }
}

TEST(OriginPattern, CopiesShareTheCompiledPatternAndMatchFromAnyThread) {
    auto pattern = compile_origin_pattern("https://brivan.app/*");
    ASSERT_TRUE(pattern);
    const auto copy = *pattern;
    auto url = Url::parse("https://brivan.app/x");
    ASSERT_TRUE(url);
    bool results[4] = {};
    std::vector<std::thread> threads;
    for (bool& result : results) {
        threads.emplace_back([&copy, &url, &result] {
            for (int i = 0; i < 1000; ++i)
                result = matches_origin_pattern(copy, *url).value_or(false);
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (bool result : results)
        EXPECT_TRUE(result);
}

}  // namespace
