// What the program itself relies on from the URL parser, beyond the public suites: the
// schemes and paths its policies read, the Origin header form, and refusals of bad input.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "url/url.hpp"
#include "url/url_pattern.hpp"

using platform::url::Url;

namespace {

// The scheme is lowercased. For opaque paths such as mailto:, tel:, data: and about:, pathname is
// the text after the colon with no leading "/".
TEST(Url, ReadsTheSchemesAndPathsThePoliciesLookAt) {
    struct Case {
        const char* input;
        const char* scheme;
        const char* href;
        const char* pathname;
        bool opaque;
    };
    // A space in a path becomes %20 in href and pathname, while the query and fragment after it
    // are kept. Braces in a path become %7B and %7D.
    const Case cases[] = {
        {"MAILTO:x@y", "mailto", "mailto:x@y", "x@y", true},
        {"TEL:+1", "tel", "tel:+1", "+1", true},
        {"https://h/a/b%20c.txt", "https", "https://h/a/b%20c.txt", "/a/b%20c.txt", false},
        {"https://h/a/b c.txt?x#y", "https", "https://h/a/b%20c.txt?x#y", "/a/b%20c.txt", false},
        {"data:text/plain,hi", "data", "data:text/plain,hi", "text/plain,hi", true},
        {"about:blank", "about", "about:blank", "blank", true},
        {"https://brivan.app/downloads/{{target}}/latest.json", "https",
         "https://brivan.app/downloads/%7B%7Btarget%7D%7D/latest.json",
         "/downloads/%7B%7Btarget%7D%7D/latest.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = Url::parse(c.input);
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->href(), c.href);
        EXPECT_EQ(url->pathname(), c.pathname);
        EXPECT_EQ(url->has_opaque_path(), c.opaque);
    }
}

// origin() must reproduce a serialized origin exactly, including an explicit non-default port and
// a bracketed IPv6 host, so a header value can be compared with it as a string.
TEST(Url, OriginOfAnOriginHeaderIsItsOwnText) {
    for (const char* origin :
         {"https://brivan.app", "http://localhost:5173", "https://[::1]:8443"}) {
        auto url = Url::parse(origin);
        ASSERT_TRUE(url) << origin;
        EXPECT_EQ(url->origin(), origin);
    }
    // The scheme and host are lowercased, and the default port 443 is dropped, so port_number is
    // nullopt. The path, query and fragment are not part of the origin.
    auto with_default_port = Url::parse("HTTPS://Brivan.App:443/path?q#f");
    ASSERT_TRUE(with_default_port);
    EXPECT_EQ(with_default_port->origin(), "https://brivan.app");
    EXPECT_EQ(with_default_port->port_number(), std::nullopt);
    // Text before "@" is user info, and the host is what follows it. A name before "@" that looks
    // like a host therefore never becomes the hostname.
    auto user_info = Url::parse("https://brivan.app@evil.test/");
    ASSERT_TRUE(user_info);
    EXPECT_EQ(user_info->hostname(), "evil.test");
    EXPECT_EQ(user_info->username(), "brivan.app");
    // A file URL's origin is opaque and serializes as "null".
    EXPECT_EQ(Url::parse("file:///tmp/x")->origin(), "null");
}

TEST(Url, RefusesBadInputWithAReason) {
    // The inputs include empty and blank text, no scheme, a scheme-relative form with no base, an
    // empty host, an unclosed IPv6 bracket, an IPv4 part over 255, a port over 65535, a
    // percent-encoded "@" in the host and a space in the host.
    for (const char* input :
         {"", "   ", "brivan.app", "//brivan.app/", "http://", "https://:443/", "https://[::1/",
          "https://256.0.0.1/", "https://brivan.app:99999/", "https://brivan.app%40evil.test/",
          "https://a b/", "null", "https://-\xD7\x90.example/"}) {
        SCOPED_TRACE(input);
        auto url = Url::parse(input);
        // The message is only evaluated when the assertion fails, which is when url holds a value.
        ASSERT_FALSE(url) << url->href();
        EXPECT_FALSE(url.error().message.empty());
    }
}

// Invalid UTF-8 in the path, query and fragment becomes replacement characters, percent-encoded as
// %EF%BF%BD, one per invalid sequence. The same kind of byte in a host makes the parse fail.
TEST(Url, ReadsInvalidUtf8AsReplacementCharacters) {
    auto url = Url::parse(std::string("https://h/\xFF\xC3(?\xE2\x82#\x80"));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->pathname(), "/%EF%BF%BD%EF%BF%BD(");
    EXPECT_EQ(url->search(), "?%EF%BF%BD");
    EXPECT_EQ(url->hash(), "#%EF%BF%BD");
    EXPECT_FALSE(Url::parse(std::string("https://\xFF/")));
}

TEST(Url, ResolvesAgainstABaseAndKeepsCopiesIndependent) {
    auto base = Url::parse("https://brivan.app/downloads/desktop/latest.json");
    ASSERT_TRUE(base);
    // The base directory is /downloads/desktop/, so ".." climbs to /downloads/ and files/ is
    // appended there.
    auto package = Url::parse("../files/Brivan.AppImage?x=1", &*base);
    ASSERT_TRUE(package);
    EXPECT_EQ(package->href(), "https://brivan.app/downloads/files/Brivan.AppImage?x=1");
    // The copy is changed through its setters, and the original must keep its own path. An empty
    // search drops the "?" altogether.
    Url copy = *package;
    copy.set_pathname("/other");
    copy.set_search("");
    EXPECT_EQ(copy.href(), "https://brivan.app/other");
    EXPECT_EQ(package->pathname(), "/downloads/files/Brivan.AppImage");
    // A string_view base that is not a URL fails the whole parse. The message begins with the 16
    // characters "invalid base URL".
    EXPECT_EQ(Url::parse("x", std::string_view("not a url")).error().message.substr(0, 16),
              "invalid base URL");
}

// Non-ASCII labels become lowercase Punycode A-labels. Leading, trailing and doubled hyphens are
// accepted, and pure ASCII labels are kept as written.
TEST(Url, ParsesIdnHostsAndHyphenatedLabelsTheWayBrowsersDo) {
    struct Case {
        const char* input;
        const char* host;
    };
    const Case cases[] = {
        {"https://B\xC3\xBC"
         "cher.example/",
         "xn--bcher-kva.example"},
        {"https://-\xC3\xBC.example/", "xn----eha.example"},
        {"https://b\xC3\xBC--cher.example/", "xn--b--cher-n2a.example"},
        {"https://ab--c.example/", "ab--c.example"},
        {"https://\xC3\xBC-.example/", "xn----dha.example"},
        // Symbols and newer code points that UTS 46 accepts, as the web engine's ICU does.
        {"ws:\xF0\x9F\x98\x80", "xn--e28h"},
        {"https://\xE2\x98\x83.example/", "xn--n3h.example"},
        // ASCII punctuation beside non-ASCII in a label: UseSTD3ASCIIRules is off.
        {"https://\xC3\xA9+x.example/", "xn--+x-9ia.example"},
        // An A-label of 64 octets: VerifyDnsLength is off.
        {"https://\xC3\xA9"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example/",
         "xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-94e.example"},
        // Empty labels beside a non-ASCII one are kept, not refused.
        {"https://a..\xC3\xA9/", "a..xn--9ca"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = Url::parse(c.input);
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_EQ(url->hostname(), c.host);
    }
}

// UTS 46 refuses a label whose Punycode decodes to text beginning "xn--": it would read as
// an A-label a second time. Labels with "--" elsewhere are kept.
TEST(Url, RefusesLabelsThatDecodeToTheAcePrefix) {
    // The prefix is refused in either label position, in uppercase, and with a port on a wss URL.
    // Each refusal must name the prefix in its message.
    for (const char* input :
         {"https://\xC3\xA9.xn--xn---yna/", "https://xn--xn---yna.\xC3\xA9/",
          "https://\xC3\xA9.XN--XN---YNA/", "wss://\xC3\xA9.a.xn--xn---yna:1/"}) {
        SCOPED_TRACE(input);
        auto url = Url::parse(input);
        ASSERT_FALSE(url) << url->href();
        EXPECT_NE(url.error().message.find("decodes to text beginning \"xn--\""), std::string::npos)
            << url.error().message;
    }
    struct Kept {
        const char* input;
        const char* host;
    };
    // Kept labels have "--" after the start, or are A-labels that decode to ordinary text.
    for (const Kept& kept : {Kept{"https://\xC3\xA9.ab--c/", "xn--9ca.ab--c"},
                             Kept{"https://\xC3\xA9.xn--ab--c-n2a/", "xn--9ca.xn--ab--c-n2a"},
                             Kept{"https://\xC3\xA9.xn--bcher-kva/", "xn--9ca.xn--bcher-kva"}}) {
        SCOPED_TRACE(kept.input);
        auto url = Url::parse(kept.input);
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_EQ(url->hostname(), kept.host);
    }
}

// A NUL anywhere in a host, raw or as "%00", with or without non-ASCII beside it in the
// label, is refused on every path; a library that cut the label at the NUL would turn
// "brivan.app%00\xC3\xA9" into "brivan.app", the service's own host.
TEST(Url, RefusesANulInAHostOnEveryPath) {
    using namespace std::string_literals;
    // The std::string literals keep a raw NUL; a C string would end at it. NULs appear at the end,
    // in the middle, alone, and next to non-ASCII bytes.
    const std::string hosts[] = {
        "brivan.app%00%C3%A9"s,
        "brivan.app%00\xC3\xA9"s,
        "brivan.app\0\xC3\xA9"s,
        "brivan.app%00"s,
        "brivan.app\0x"s,
        "bri%00van.app"s,
        "%00"s,
        "\xC3\xA9%00.app"s,
        "\xC3\xA9\0.app"s,
    };
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        auto url = Url::parse("https://" + host + "/");
        EXPECT_FALSE(url) << "parsed as " << url->href();
        // The same hosts are also given as a scheme-relative reference against a base.
        auto relative = Url::parse("//" + host + "/", std::string_view("https://base.example/"));
        EXPECT_FALSE(relative) << "parsed as " << relative->href();

        // A setter given a refused host leaves the URL unchanged, so href still shows
        // other.example.
        auto target = Url::parse("https://other.example/p");
        ASSERT_TRUE(target);
        target->set_host(host);
        EXPECT_EQ(target->href(), "https://other.example/p");
        target->set_hostname(host);
        EXPECT_EQ(target->href(), "https://other.example/p");
    }
    // A URL of a scheme with opaque hosts refuses a raw NUL as well.
    EXPECT_FALSE(Url::parse("sc://a\0\xC3\xA9/"s));
}

}  // namespace

namespace {

// Inputs made of the characters the parsers treat specially, in random order: each either
// fails with a reason or gives a serialization that parses back to itself.
std::string random_input(std::mt19937& random, std::string_view alphabet) {
    // The length runs from 0 to 24 inclusive. alphabet must not be empty, since pick's upper bound
    // is size() - 1.
    std::uniform_int_distribution<size_t> length(0, 24);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string text;
    const size_t n = length(random);
    for (size_t i = 0; i < n; ++i)
        text += alphabet[pick(random)];
    return text;
}

// The seed is fixed so that a failing input repeats on every run. The prefixes rotate through six
// starts, and a base is given on odd iterations.
TEST(Url, ArbitraryInputFailsCleanlyOrParsesToAFixedPoint) {
    std::mt19937 random(20240611);
    const std::string_view alphabet = "ahx:/\\?#@[]%.0129fF \t-+*|{}\x01\x7f\xc3\xa9\xff";
    const std::string prefixes[] = {"", "https://", "file:", "sc:", "http://[", "foo://"};
    auto base = Url::parse("https://base.example/dir/file?q#f");
    ASSERT_TRUE(base);
    for (int i = 0; i < 20000; ++i) {
        const std::string input = prefixes[i % 6] + random_input(random, alphabet);
        auto url = Url::parse(input, i % 2 ? &*base : nullptr);
        if (!url) {
            EXPECT_FALSE(url.error().message.empty()) << input;
            continue;
        }
        // href is parsed again without a base, so it must be absolute and give exactly itself
        // back.
        auto again = Url::parse(url->href());
        ASSERT_TRUE(again) << "input " << input << " gave " << url->href();
        EXPECT_EQ(again->href(), url->href()) << "input " << input;
    }
}

// A relative pathname piece whose ".." removes its own first segment has no relative form:
// construction gives an error, and a dictionary given to test or exec matches nothing.
TEST(UrlPattern, RefusesPathnamePiecesWhoseDotDotRemovesTheirStart) {
    using platform::url::UrlPattern;
    using platform::url::UrlPatternInit;
    // A ".." here removes the piece's own first segment, which is a named group, a regex group or
    // a wildcard, so construction must fail and say why.
    for (const char* text :
         {"https://x/:id./..", "https://x/(\\d+)./..", "https://x/:id-/../y", "https://x/*a/.."}) {
        SCOPED_TRACE(text);
        auto pattern = UrlPattern::create(text);
        ASSERT_FALSE(pattern) << "pathname " << pattern->pathname();
        EXPECT_NE(pattern.error().message.find("removes its first segment"), std::string::npos)
            << pattern.error().message;
    }
    // As a dictionary pathname each piece fails to construct. As test and exec input it is not an
    // error but a plain non-match.
    for (const char* pathname : {"a/..", "./..", "a/../b", "-/..", "a/b/../../.."}) {
        SCOPED_TRACE(pathname);
        UrlPatternInit init;
        init.pathname = pathname;
        EXPECT_FALSE(UrlPattern::create(init));

        // An empty dictionary gives a pattern whose components are all wildcards, so only the
        // pathname can decide the result.
        auto any = UrlPattern::create(UrlPatternInit{});
        ASSERT_TRUE(any);
        init.protocol = "https";
        init.hostname = "x";
        auto tested = any->test(init);
        ASSERT_TRUE(tested) << tested.error().message;
        EXPECT_FALSE(*tested);
        auto executed = any->exec(init);
        ASSERT_TRUE(executed) << executed.error().message;
        EXPECT_FALSE(executed->has_value());
    }
    // Pieces whose dots stay inside them keep their relative form.
    struct Kept {
        const char* pathname;
        const char* canonical;
    };
    // Dots that stay inside the piece are resolved: "a/b/.." gives "a/", while "." and ".." alone
    // are kept as they are.
    for (const Kept& kept : {Kept{"a/b/..", "a/"}, Kept{"..", ".."}, Kept{".", "."},
                             Kept{"a/./b", "a/b"}, Kept{"a/b/../c", "a/c"}}) {
        SCOPED_TRACE(kept.pathname);
        UrlPatternInit init;
        init.pathname = kept.pathname;
        auto pattern = UrlPattern::create(init);
        ASSERT_TRUE(pattern) << pattern.error().message;
        EXPECT_EQ(pattern->pathname(), kept.canonical);
    }
}

// ignoreCase folds the case of property classes in a pattern's own groups, as the "i" flag
// does in JavaScript.
TEST(UrlPattern, IgnoreCaseFoldsPropertyClassesInGroups) {
    using platform::url::UrlPattern;
    using platform::url::UrlPatternInput;
    struct Case {
        const char* pattern;
        const char* url;
        bool ignore_case;
        bool matches;
    };
    // With ignore_case, \p{Ll} accepts "K". \P{Ll} then refuses every letter but accepts "1".
    // Subtracting [a-z] also removes "A", but only when case is ignored. An optional group that
    // matches nothing still matches.
    const Case cases[] = {
        {"https://h/(\\p{Ll})", "https://h/K", true, true},
        {"https://h/(\\p{Ll})", "https://h/K", false, false},
        {"https://h/(\\p{Lu}+)", "https://h/abc", true, true},
        {"https://h/(\\P{Ll})", "https://h/K", true, false},
        {"https://h/(\\P{Ll})", "https://h/1", true, true},
        {"https://h/([\\p{Ll}\\d]+)", "https://h/Q7", true, true},
        {"https://h/([^\\p{Lu}])", "https://h/a", true, false},
        {"https://h/([\\p{L}--[a-z]])", "https://h/A", true, false},
        {"https://h/([\\p{L}--[a-z]])", "https://h/A", false, true},
        {"https://h/:id(\\p{Ll}+)", "https://h/MiXeD", true, true},
        {"https://h/x(\\p{RGI_Emoji})?", "https://h/x", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.url +
                     (c.ignore_case ? " ignoring case" : ""));
        // The options are built with a designated initializer, and std::nullopt gives no base URL.
        auto pattern = UrlPattern::create(c.pattern, std::nullopt, {.ignore_case = c.ignore_case});
        ASSERT_TRUE(pattern) << pattern.error().message;
        auto tested = pattern->test(UrlPatternInput(std::string(c.url)));
        ASSERT_TRUE(tested) << tested.error().message;
        EXPECT_EQ(*tested, c.matches);
    }
}

TEST(UrlPattern, ArbitraryPatternsCompileOrFailCleanly) {
    std::mt19937 random(7);
    const std::string_view alphabet = "ab:/?#*+(){}[]\\.$^|&-=!<>0x \xc3\xa9";
    for (int i = 0; i < 20000; ++i) {
        const std::string text = (i % 3 ? "https://" : "") + random_input(random, alphabet);
        auto pattern =
            platform::url::UrlPattern::create(text, std::string_view("https://b.example/"));
        if (!pattern) {
            EXPECT_FALSE(pattern.error().message.empty()) << text;
            continue;
        }
        (void)pattern->test(platform::url::UrlPatternInput(text));
    }
}

}  // namespace
