// The test configuration's context: the loopback service, the test verification key and
// the development origin switched on.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app_context_build.hpp"
#include "url/url.hpp"

namespace {

// Standard base64 with '=' padding, enough to compare against the configured key without a
// library. Example: "M" (0x4D) gives n = 0x4D0000; the top six bits are 19, giving 'T', and the
// next six are 16, giving 'Q', so the result is "TQ==".
std::string base64(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // The condition i + 2 < size takes only full three-byte groups; one or two leftover bytes go
    // to the padded branches below.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63],
                kAlphabet[n & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
    }
    return out;
}

// On failure it records the build error message as a test failure and returns nullopt, so each
// test can stop with ASSERT_TRUE(has_value()).
std::optional<platform::AppContext> build() {
    auto built = context::build_app_context(context::compiled_embedded_files());
    if (!built) {
        ADD_FAILURE() << built.error().message;
        return std::nullopt;
    }
    return std::move(*built);
}

TEST(LoopbackVariant, UpdaterUsesTheLoopbackServiceAndTheTestKey) {
    const auto built = build();
    ASSERT_TRUE(built.has_value());
    const platform::AppContext& ctx = *built;
    // In this configuration the service origin is the loopback host on the test port, and the
    // updater endpoint is built from it.
    EXPECT_EQ(context::service_origin(), "https://localhost:47443");
    const auto& updater = ctx.config.plugin_settings.at("updater");
    EXPECT_EQ(updater["endpoints"], nlohmann::ordered_json::array(
                                        {"https://localhost:47443/downloads/desktop/latest.json"}));

    // The expected key is the base64 of the whole key file named by the compile-time macro, its
    // comment line included, not only the key line.
    std::ifstream key_file(BRIVAN_TEST_PUBKEY_FILE, std::ios::binary);
    ASSERT_TRUE(key_file) << BRIVAN_TEST_PUBKEY_FILE;
    const std::string key((std::istreambuf_iterator<char>(key_file)),
                          std::istreambuf_iterator<char>());
    ASSERT_TRUE(key.starts_with("untrusted comment: minisign public key"));
    EXPECT_EQ(updater["pubkey"].get<std::string>(), base64(key));
    // Pins the encoded length, so a key file of any other size shows up here even if it encodes
    // correctly.
    EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
    EXPECT_EQ(updater["windows"], nlohmann::ordered_json::object({{"installMode", "passive"}}));
}

TEST(LoopbackVariant, DevelopmentOriginIsTheThirdGrant) {
    const auto built = build();
    ASSERT_TRUE(built.has_value());
    const platform::AppContext& ctx = *built;
    // Six commands, each with three grants in a fixed order: the local origin, the https localhost
    // wildcard, then the development origin.
    ASSERT_EQ(ctx.permissions.allowed.size(), 6u);
    for (const auto& [command, grants] : ctx.permissions.allowed) {
        ASSERT_EQ(grants.size(), 3u) << command;
        EXPECT_TRUE(grants[0].origin.is_local());
        EXPECT_EQ(grants[1].origin.pattern().pattern_text, "https://localhost/*");
        EXPECT_EQ(grants[2].origin.pattern().pattern_text, "http://localhost:5173");
        // Every copy shares the one compiled pattern.
        EXPECT_EQ(grants[2].origin.pattern().compiled,
                  ctx.permissions.allowed.begin()->second[2].origin.pattern().compiled);
    }

    // The page has a path, a query and a fragment. It still matches the origin-only development
    // pattern and no other grant, so the result holds exactly that one grant.
    const auto dev_page = platform::url::Url::parse("http://localhost:5173/src/app.ts?x=1#y");
    ASSERT_TRUE(dev_page.has_value());
    const auto found = ctx.permissions.find_grants("set_unread", "main", "main",
                                                   platform::acl::PageOrigin::remote(*dev_page));
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().origin.pattern().pattern_text, "http://localhost:5173");

    // The loopback service itself, on its test port.
    const auto service_page = platform::url::Url::parse("https://localhost:47443/?source=app");
    ASSERT_TRUE(service_page.has_value());
    // Only that some grant exists for check_updates on the service port is checked, not which one.
    EXPECT_TRUE(ctx.permissions
                    .find_grants("check_updates", "main", "main",
                                 platform::acl::PageOrigin::remote(*service_page))
                    .has_value());
}

}  // namespace
