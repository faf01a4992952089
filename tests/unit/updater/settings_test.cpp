// Reading the updater settings and the update manifest, the endpoint variables, the
// package-kind marker, date-times and the offer rule: pure logic, no network.
#include <gtest/gtest.h>

#include <string>

#include "updater/endpoint.hpp"
#include "updater/manifest.hpp"
#include "updater/other_systems_settings.hpp"
#include "updater/package_kind.hpp"
#include "updater/rfc3339.hpp"
#include "updater/settings.hpp"
#include "updater/strict_json.hpp"
#include "updater/updater.hpp"

namespace {

using namespace platform::updater;
using platform::SemVer;

// The settings reader refuses a text without `pubkey`, so every text built by settings_with starts
// with this member; 243 checks that its value comes through unchanged.
constexpr const char* kKey = "\"pubkey\": \"dGVzdA==\"";

// Places the key first and any further members after a comma; with an empty string the result is
// the key alone. For example, settings_with("\"a\": 1") gives {<key>, "a": 1}.
std::string settings_with(const std::string& members) {
    return "{" + std::string(kKey) + (members.empty() ? "" : ", " + members) + "}";
}

// The other system's installer options of a section that reads: checked by the settings
// reader, then held apart from the updater's settings.
WindowsUpdaterSettings windows_of(const std::string& text) {
    // Parses with duplicates kept, as the settings reader does. A text that does not parse, has no
    // `windows` member or has a `windows` member that fails to read yields default options, so
    // callers see the default install mode rather than an error.
    auto section = parse_json_keeping_duplicates(text);
    if (!section || !section->contains("windows"))
        return {};
    auto windows = read_windows_updater_settings(section->at("windows"));
    return windows ? *windows : WindowsUpdaterSettings{};
}

// Runs once with camelCase names and once with the kebab-case aliases, and expects the same result
// both times. The trailing "unknown" member shows that unrecognised keys are not refused.
TEST(UpdaterSettings, ReadsEveryKeyAndItsAlias) {
    for (bool use_alias : {false, true}) {
        auto name = [&](const char* camel, const char* kebab) {
            return "\"" + std::string(use_alias ? kebab : camel) + "\": true";
        };
        // The `windows` object in this text uses the same spelling choice as the top-level flags,
        // so each pass checks one naming style throughout.
        const std::string text = settings_with(
            "\"endpoints\": [\"https://example.com/latest.json\"], " +
            name("dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol") +
            ", " + name("dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs") + ", " +
            name("dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames") + ", " +
            name("requireSignedVersion", "require-signed-version") + ", " +
            name("allowDowngrades", "allow-downgrades") + ", \"windows\": {\"" +
            (use_alias ? "install-mode" : "installMode") + "\": \"quiet\", \"" +
            (use_alias ? "installer-args" : "installerArgs") + "\": [\"/S\"]}, \"unknown\": 1");
        auto config = read_updater_settings_text(text);
        ASSERT_TRUE(config) << config.error().message;
        ASSERT_EQ(config->endpoints.size(), 1u);
        EXPECT_EQ(config->endpoints[0].href(), "https://example.com/latest.json");
        EXPECT_EQ(config->pubkey, "dGVzdA==");
        EXPECT_TRUE(config->dangerous_insecure_transport_protocol);
        EXPECT_TRUE(config->dangerous_accept_invalid_certs);
        EXPECT_TRUE(config->dangerous_accept_invalid_hostnames);
        EXPECT_TRUE(config->require_signed_version);
        EXPECT_TRUE(config->allow_downgrades);
        // The installer options are not fields of the updater settings; they are read apart from
        // them through windows_of from the same text.
        EXPECT_EQ(windows_of(text).install_mode, WindowsInstallMode::quiet);
        EXPECT_EQ(windows_of(text).installer_args, std::vector<std::string>{"/S"});
    }
}

// With only the key given, there are no endpoints, every dangerous flag is off, downgrades are
// refused, and the Windows install mode is passive.
TEST(UpdaterSettings, DefaultsAreTheSafeOnes) {
    auto config = read_updater_settings_text(settings_with(""));
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_TRUE(config->endpoints.empty());
    EXPECT_FALSE(config->dangerous_insecure_transport_protocol);
    EXPECT_FALSE(config->dangerous_accept_invalid_certs);
    EXPECT_FALSE(config->dangerous_accept_invalid_hostnames);
    EXPECT_FALSE(config->require_signed_version);
    EXPECT_FALSE(config->allow_downgrades);
    EXPECT_EQ(windows_of(settings_with("")).install_mode, WindowsInstallMode::passive);
}

// Each text has exactly one fault, and the message is compared word for word. An alias and its
// camelCase name count as one field, so the second spelling is a duplicate that the message
// reports under its camelCase name. Every endpoint is checked: an `ftp` one after a valid `https`
// one still fails.
TEST(UpdaterSettings, RefusalsCarryTheirTexts) {
    const std::string https_rule =
        "The configured updater endpoint must use a secure protocol like `https`.";
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"{\"endpoints\": []}", "missing field `pubkey`"},
        {settings_with("\"pubkey\": \"x\""), "duplicate field `pubkey`"},
        {settings_with("\"allowDowngrades\": true, \"allow-downgrades\": false"),
         "duplicate field `allowDowngrades`"},
        {settings_with("\"windows\": {\"installMode\": \"quiet\", \"install-mode\": \"quiet\"}"),
         "duplicate field `installMode`"},
        {settings_with("\"endpoints\": [\"http://example.com/latest.json\"]"), https_rule},
        {settings_with("\"endpoints\": [\"https://a.example/x\", \"ftp://b.example/x\"]"),
         https_rule},
        {settings_with("\"allowDowngrades\": \"yes\""),
         "invalid type: string \"yes\", expected a boolean"},
        {settings_with("\"windows\": {\"installMode\": \"loud\"}"),
         "unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`"},
    };
    for (const auto& c : cases) {
        auto config = read_updater_settings_text(c.text);
        ASSERT_FALSE(config) << c.text;
        EXPECT_EQ(config.error().message, c.error) << c.text;
    }
    // An endpoint that is no URL is refused with the parser's reason.
    EXPECT_FALSE(read_updater_settings_text(settings_with("\"endpoints\": [\"not a url\"]")));
}

// An `http` endpoint passes only when dangerousInsecureTransportProtocol is true, and the URL
// keeps its scheme.
TEST(UpdaterSettings, InsecureTransportIsAcceptedOnlyWhenAllowed) {
    auto config = read_updater_settings_text(
        settings_with("\"endpoints\": [\"http://example.com/latest.json\"], "
                      "\"dangerousInsecureTransportProtocol\": true"));
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->endpoints[0].scheme(), "http");
    // The install mode may also be written as an object with one key.
    const std::string object_text =
        settings_with("\"windows\": {\"installMode\": {\"basicUi\": null}}");
    // The one-key object form {"basicUi": null} must pass the settings reader as well as give
    // basic_ui through windows_of.
    auto object_form = read_updater_settings_text(object_text);
    ASSERT_TRUE(object_form) << object_form.error().message;
    EXPECT_EQ(windows_of(object_text).install_mode, WindowsInstallMode::basic_ui);
}

// The first call has a valid installed file, so its failure can only come from the empty endpoint
// list.
TEST(UpdaterSettings, MakingAnUpdaterNeedsEndpointsAndTheInstalledFile) {
    auto config = read_updater_settings_text(settings_with(""));
    ASSERT_TRUE(config);
    auto updater = make_updater(*config, {.running_version = *SemVer::parse("1.3.3"),
                                          .installed_file = "/opt/app.AppImage"});
    ASSERT_FALSE(updater);
    EXPECT_EQ(updater.error().message, "Updater does not have any endpoints set.");

    config = read_updater_settings_text(settings_with("\"endpoints\": [\"https://e.example/x\"]"));
    ASSERT_TRUE(config);
    // find_installed_file(std::nullopt) falls back to the running executable, which here is this
    // test binary.
    updater = make_updater(*config, {.running_version = *SemVer::parse("1.3.3"),
                                     .installed_file = find_installed_file(std::nullopt)});
    ASSERT_TRUE(updater) << updater.error().message;
    // Without $APPIMAGE the installed file is the running executable.
    EXPECT_TRUE(updater->installed_path.ends_with("updater_settings_test"));
    // In this build, which 509 expects to be an AppImage build, a given $APPIMAGE path is returned
    // as it stands.
    EXPECT_EQ(find_installed_file("/opt/app.AppImage"), "/opt/app.AppImage");

    // A path that could not be found at start fails making the updater with that text.
    updater = make_updater(*config, {.running_version = *SemVer::parse("1.3.3"),
                                     .installed_file = platform::fail("Permission denied")});
    ASSERT_FALSE(updater);
    EXPECT_EQ(updater.error().message, "Permission denied");
}

TEST(UpdaterSettings, AppImageNamesTheInstalledFileOnlyInAnAppImageBuild) {
    // Another application's $APPIMAGE, inherited by a program shipped in another kind of
    // package, must not become the file that an update replaces and a restart starts.
    const std::string executable = *find_installed_file(std::nullopt, PackageKind::appimage);
    struct Case {
        PackageKind kind;
        std::string installed;
    } cases[] = {
        {PackageKind::appimage, "/opt/other.AppImage"},
        {PackageKind::deb, executable},
        {PackageKind::rpm, executable},
        {PackageKind::msi, executable},
        {PackageKind::nsis, executable},
        {PackageKind::unknown, executable},
    };
    // Only the appimage kind takes the $APPIMAGE value; every other kind, unknown included, gives
    // the executable.
    for (const auto& c : cases)
        EXPECT_EQ(find_installed_file("/opt/other.AppImage", c.kind), c.installed)
            << bundle_type_name(c.kind);
}

TEST(StrictJson, KeepsDuplicateMembersForTheReaders) {
    // The top-level object holds "a" twice and "b" once, so a size of 3 shows that the duplicate
    // is kept rather than overwritten.
    auto json = parse_json_keeping_duplicates(R"({"a": 1, "b": {"c": [1, {"d": 2}]}, "a": 3})");
    ASSERT_TRUE(json) << json.error().message;
    ASSERT_EQ(json->size(), 3u);
    EXPECT_EQ((*json)["b"]["c"][1]["d"], 2);
    int count = 0;
    for (const auto& [key, value] : json->items())
        count += key == "a";
    EXPECT_EQ(count, 2);
    // An unclosed object and text after a complete value are both parse failures.
    EXPECT_FALSE(parse_json_keeping_duplicates("{\"a\": 1"));
    EXPECT_FALSE(parse_json_keeping_duplicates("{} trailing"));
}

// --- manifest ---------------------------------------------------------------------------

platform::Result<UpdateManifest> read_manifest(const std::string& text) {
    // A syntax error comes back with the parser's message; only text that parses reaches the
    // manifest reader.
    auto json = parse_json_keeping_duplicates(text);
    if (!json)
        return std::unexpected(json.error());
    return read_update_manifest(*json);
}

// `name` is read in place of `version`, and every leading `v` is stripped, so "vv1.4.0-rc.1+b.2"
// keeps its pre-release and build parts. The last case shows that a manifest with a `platforms`
// object needs no top-level url or signature, and that null notes and pub_date are accepted.
TEST(UpdateManifestReader, AcceptsBothFormsAndVersionSpellings) {
    struct Case {
        std::string text;
        std::string version;
    } cases[] = {
        {R"({"version": "1.4.0", "url": "https://e.example/a", "signature": "s"})", "1.4.0"},
        {R"({"name": "1.4.0", "url": "https://e.example/a", "signature": "s"})", "1.4.0"},
        {R"({"version": "v1.4.0", "url": "https://e.example/a", "signature": "s"})", "1.4.0"},
        {R"({"version": "vv1.4.0-rc.1+b.2", "url": "https://e.example/a", "signature": "s"})",
         "1.4.0-rc.1+b.2"},
        {R"({"version": "1.4.0", "notes": null, "pub_date": null, "platforms": {}})", "1.4.0"},
    };
    for (const auto& c : cases) {
        auto manifest = read_manifest(c.text);
        ASSERT_TRUE(manifest) << c.text << ": " << manifest.error().message;
        EXPECT_EQ(manifest->version.to_string(), c.version);
    }
}

// `name` and `version` together are a duplicate `version`, so `name` counts as an alias. Missing
// url or signature at the top level, including when platforms is null, gives the "was not set on
// the updater response" texts. Missing fields inside a platform entry give the plain "missing
// field" texts. A bad version string gives the version parser's own message.
TEST(UpdateManifestReader, RefusalsCarryTheirTexts) {
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {R"({"url": "https://e.example/a", "signature": "s"})", "missing field `version`"},
        {R"({"version": "1.4.0", "name": "1.4.0", "url": "https://e.example/a", "signature": "s"})",
         "duplicate field `version`"},
        {R"({"version": "1.4.0", "url": "https://e.example/a", "url": "https://e.example/b", "signature": "s"})",
         "duplicate field `url`"},
        {R"({"version": "1.4.0", "signature": "s"})",
         "the `url` field was not set on the updater response"},
        {R"({"version": "1.4.0", "platforms": null, "url": "https://e.example/a"})",
         "the `signature` field was not set on the updater response"},
        {R"({"version": "1.4.0", "platforms": {"linux-x86_64": {"signature": "s"}}})",
         "missing field `url`"},
        {R"({"version": "1.4.0", "platforms": {"linux-x86_64": {"url": "https://e.example/a"}}})",
         "missing field `signature`"},
        {R"({"version": 14, "url": "https://e.example/a", "signature": "s"})",
         "invalid type: integer `14`, expected a string"},
        {R"({"version": "1.4", "url": "https://e.example/a", "signature": "s"})",
         "unexpected end of input while parsing minor version number"},
    };
    for (const auto& c : cases) {
        auto manifest = read_manifest(c.text);
        ASSERT_FALSE(manifest) << c.text;
        EXPECT_EQ(manifest.error().message, c.error) << c.text;
    }
}

// Accepted forms include `Z`, a lowercase `t`, nine fractional digits and a numeric offset. The
// text is kept as written. 18:29:60 at -05:30 is 23:59:60 UTC, and 2024 is a leap year.
TEST(UpdateManifestReader, PublicationDateMustBeAFullDateTime) {
    const std::string accepted[] = {"2024-05-01T12:30:00Z", "2024-05-01t12:30:00.123456789+02:00",
                                    "2024-02-29T18:29:60-05:30"};
    for (const auto& date : accepted) {
        auto manifest =
            read_manifest(R"({"version": "1.4.0", "platforms": {}, "pub_date": ")" + date + "\"}");
        ASSERT_TRUE(manifest) << date << ": " << manifest.error().message;
        EXPECT_EQ(manifest->pub_date_text, date);
    }
    // Refused: a date alone, a time without an offset, 29 February in a non-leap year, month 13, a
    // space as separator, and trailing text. Each is reported under the pub_date prefix.
    const std::string refused[] = {"2024-05-01",           "2024-05-01T12:30:00",
                                   "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z",
                                   "2024-05-01 12:30:00Z", "2024-05-01T12:30:00Zjunk"};
    for (const auto& date : refused) {
        auto manifest =
            read_manifest(R"({"version": "1.4.0", "platforms": {}, "pub_date": ")" + date + "\"}");
        ASSERT_FALSE(manifest) << date;
        EXPECT_TRUE(manifest.error().message.starts_with("invalid value for `pub_date`: "))
            << manifest.error().message;
    }
}

TEST(Rfc3339, ReadsEveryPart) {
    // The fraction .52 becomes 520000000 nanoseconds, and the offset -01:30 becomes -90 minutes.
    auto t = parse_rfc3339("1985-04-12T23:20:50.52-01:30");
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_EQ(*t, (DateTime{1985, 4, 12, 23, 20, 50, 520000000, -90}));
    auto date_only = parse_rfc3339("1985-04-12");
    ASSERT_FALSE(date_only);
    EXPECT_EQ(date_only.error().message,
              "premature end of input, expected a time of day after the date");
}

// A leap second is the last second of a UTC day, wherever the offset puts it in local time.
TEST(Rfc3339, AcceptsSecondSixtyOnlyAtTheEndOfTheUtcDay) {
    // Subtracting the offset gives 23:59 UTC in each accepted case. For example, 15:59 at -08:00
    // is 23:59 UTC, 05:29 at +05:30 is 23:59 UTC on the day before, 00:14 at -23:45 is 23:59 UTC,
    // and 23:58 at +23:59 is 23:59 UTC on the day before. A lowercase `z` and -00:00 also count as
    // UTC.
    for (const char* text :
         {"1990-12-31T23:59:60Z", "1990-12-31T15:59:60-08:00", "1991-01-01T05:29:60+05:30",
          "2017-01-01T00:59:60+01:00", "1990-12-31T23:59:60-00:00", "2016-12-31T23:59:60.5z",
          "1990-12-31T00:14:60-23:45", "1991-01-01T23:58:60+23:59"}) {
        auto t = parse_rfc3339(text);
        ASSERT_TRUE(t) << text << ": " << t.error().message;
        EXPECT_EQ(t->second, 60) << text;
    }
    // These fail because the UTC time is not 23:59: 23:59 at +01:00 is 22:59, 05:30 at +05:30 is
    // 00:00, and 23:59 at -05:30 is 05:29. Second 61 is never valid.
    for (const char* text :
         {"2024-05-01T12:59:60Z", "1990-12-31T23:59:60+01:00", "1991-01-01T05:30:60+05:30",
          "1990-12-31T23:58:60Z", "2024-02-29T23:59:60-05:30", "1990-12-31T23:59:61Z",
          "1991-01-01T00:00:60Z"}) {
        auto t = parse_rfc3339(text);
        ASSERT_FALSE(t) << text;
        EXPECT_EQ(t.error().message, "the `second` component is out of range") << text;
    }
}

// In `neither`, a platforms object without a matching key is an error even though a top-level url
// exists. The top-level url is used only when there is no `platforms` object, as in `single`.
TEST(UpdateManifestReader, ChoosesThePlatformKeyInOrder) {
    const std::string both =
        R"({"version": "1.4.0", "url": "https://e.example/top", "signature": "top",
        "platforms": {"linux-x86_64": {"url": "https://e.example/generic", "signature": "g"},
                      "linux-x86_64-appimage": {"url": "https://e.example/appimage", "signature": "a"}}})";
    const std::string generic_only = R"({"version": "1.4.0", "platforms":
        {"linux-x86_64": {"url": "https://e.example/generic", "signature": "g"}}})";
    const std::string neither =
        R"({"version": "1.4.0", "url": "https://e.example/top", "signature": "top",
        "platforms": {"darwin-aarch64": {"url": "https://e.example/mac", "signature": "m"}}})";
    const std::string single =
        R"({"version": "1.4.0", "url": "https://e.example/top", "signature": "top"})";

    const auto keys = platform_keys(PackageKind::appimage);
    // Reads the manifest text and then picks the package for the given platform keys in the order
    // they are listed.
    auto pick = [&](const std::string& text, const std::vector<std::string>& with_keys) {
        auto manifest = read_manifest(text);
        EXPECT_TRUE(manifest) << manifest.error().message;
        return manifest->choose_package(with_keys);
    };
    EXPECT_EQ(pick(both, keys)->url, "https://e.example/appimage");
    EXPECT_EQ(pick(generic_only, keys)->url, "https://e.example/generic");
    EXPECT_EQ(pick(single, keys)->url, "https://e.example/top");
    // The unknown kind's list has only the generic key, so the generic entry wins even when an
    // appimage entry is present.
    EXPECT_EQ(pick(both, platform_keys(PackageKind::unknown))->url, "https://e.example/generic");
    auto none = pick(neither, keys);
    ASSERT_FALSE(none);
    // The error lists the keys in the order they were tried.
    EXPECT_EQ(none.error().message,
              "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` "
              "were found in the response `platforms` object");
}

// --- package kind, endpoint variables, offer rule ----------------------------------------

TEST(PackageKindMarker, ThisBuildIsAnAppImageAndEveryKindHasItsNames) {
    // The package kind comes from the marker built into this test binary, which must be the
    // AppImage one.
    EXPECT_EQ(current_package_kind(), PackageKind::appimage);
    struct Case {
        PackageKind kind;
        const char* bundle;
        std::vector<std::string> keys;
    } cases[] = {
        {PackageKind::deb, "deb", {"linux-x86_64-deb", "linux-x86_64"}},
        {PackageKind::rpm, "rpm", {"linux-x86_64-rpm", "linux-x86_64"}},
        {PackageKind::appimage, "appimage", {"linux-x86_64-appimage", "linux-x86_64"}},
        {PackageKind::msi, "msi", {"linux-x86_64-msi", "linux-x86_64"}},
        {PackageKind::nsis, "nsis", {"linux-x86_64-nsis", "linux-x86_64"}},
        {PackageKind::unknown, "unknown", {"linux-x86_64"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bundle_type_name(c.kind), c.bundle);
        EXPECT_EQ(platform_keys(c.kind), c.keys);
        if (c.kind == PackageKind::unknown)
            continue;
        const auto text = package_kind_marker_text(c.kind);
        // Every marker has one fixed length, and only an exact match maps back to its kind.
        EXPECT_EQ(text.size(), kPackageKindMarkerLength);
        EXPECT_EQ(package_kind_from_marker(text), c.kind);
        // Another length, or one changed byte, is no kind at all.
        EXPECT_EQ(package_kind_from_marker(std::string(text) + " "), PackageKind::unknown);
        std::string changed(text);
        changed[0] = 'x';
        EXPECT_EQ(package_kind_from_marker(changed), PackageKind::unknown);
    }
}

TEST(PackageKindMarker, TheMarkerBytesAreInTheProgramFile) {
    // A packaging step finds the marker by its bytes in the file and overwrites it in place.
    std::FILE* self = std::fopen("/proc/self/exe", "rb");
    ASSERT_NE(self, nullptr);
    std::string contents;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, self)) > 0;)
        contents.append(buffer, n);
    std::fclose(self);
    EXPECT_NE(contents.find(package_kind_marker_text(PackageKind::appimage)), std::string::npos);
}

TEST(EndpointVariables, EncodedFormsFirstThenLiteralOnes) {
    const EndpointVariables vars{.current_version = "1.3.3+build.5",
                                 .target = "linux",
                                 .arch = "x86_64",
                                 .bundle_type = "appimage"};
    // Both the percent-encoded placeholders and the literal {{...}} ones are replaced. In both
    // places the version's `+` becomes %2B, so "1.3.3+build.5" appears as 1.3.3%2Bbuild.5.
    EXPECT_EQ(
        fill_endpoint_variables(
            "https://e.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D"
            "?kind={{bundle_type}}&v={{current_version}}",
            vars),
        "https://e.example/linux/x86_64/1.3.3%2Bbuild.5?kind=appimage&v=1.3.3%2Bbuild.5");
    // A parsed endpoint carries the encoded form in its path and the literal one in its query.
    auto url =
        platform::url::Url::parse("https://e.example/{{target}}/latest.json?b={{bundle_type}}");
    ASSERT_TRUE(url);
    EXPECT_EQ(fill_endpoint_variables(url->href(), vars),
              "https://e.example/linux/latest.json?b=appimage");
    // Each byte outside printable ASCII, whether a control byte or a byte of a multi-byte
    // character, becomes an uppercase %XX escape.
    EXPECT_EQ(encode_version_for_url("1.0.0\x01\x7f\xc3\xa9"), "1.0.0%01%7F%C3%A9");
}

// Without downgrades, a version is offered only if it ranks above the running one. 1.3.3+1 ranks
// above 1.3.3, but 1.3.3-rc.1 ranks below it. With downgrades allowed, any version except an equal
// one is offered.
TEST(OfferRule, RunningVersion133) {
    const SemVer running = *SemVer::parse("1.3.3");
    struct Case {
        const char* offered;
        bool offered_without_downgrades;
        bool offered_with_downgrades;
    } cases[] = {
        {"1.3.3", false, false}, {"1.3.4", true, true},       {"1.4.0-beta.1", true, true},
        {"1.3.3+1", true, true}, {"1.3.3-rc.1", false, true}, {"1.3.2", false, true},
        {"0.9.0", false, true},  {"2.0.0", true, true},
    };
    for (const auto& c : cases) {
        const SemVer offered = *SemVer::parse(c.offered);
        EXPECT_EQ(should_offer(running, offered, Downgrades::refuse), c.offered_without_downgrades)
            << c.offered;
        EXPECT_EQ(should_offer(running, offered, Downgrades::allow), c.offered_with_downgrades)
            << c.offered;
    }
    // With downgrades allowed, build metadata alone makes a version different.
    EXPECT_TRUE(
        should_offer(*SemVer::parse("1.3.3+2"), *SemVer::parse("1.3.3+1"), Downgrades::allow));
    // 1.3.3+1 ranks below 1.3.3+2, so it counts as a downgrade and is refused.
    EXPECT_FALSE(
        should_offer(*SemVer::parse("1.3.3+2"), *SemVer::parse("1.3.3+1"), Downgrades::refuse));
}

}  // namespace
