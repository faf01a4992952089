// Checking for and downloading an update from a real HTTPS service on loopback, with
// certificates made at test time and packages signed by the minisign tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "signing.hpp"
#include "support/https_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificate.hpp"
#include "updater/updater.hpp"

namespace {

using namespace platform::updater;
using platform::SemVer;
using testsupport::HttpResponse;
using testsupport::HttpsFixture;

// Package bytes served at /pkg and signed for each version: 1 + 3 + 4000 = 4004 bytes, the length
// the Content-Length cases below write out, as in "4004 4004".
const std::string kPackage =
    "\x7f"
    "ELF" +
    std::string(4000, 'x');

// Runs a fresh loopback HTTPS service for each test, while the temporary directory, both
// certificates and the signer are made once and shared by the whole suite; a test routes paths on
// m_service, builds settings with config and asks for an update through check.
class UpdateService : public ::testing::Test {
protected:
    // Two certificates are made: one for localhost, served by default, and one for other.example,
    // which UpdateServiceForOtherHost serves to produce a name mismatch.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<testsupport::TempDir>("updater-check");
        auto localhost = testsupport::make_test_certificate(s_dir->path(), "localhost");
        auto other = testsupport::make_test_certificate(s_dir->path(), "other.example");
        ASSERT_TRUE(localhost && other);
        s_localhost = *localhost;
        s_other_host = *other;
        s_signer = std::make_unique<updater_test::TestSigner>();
    }
    // Releases the shared signer and removes the temporary directory that holds the certificate
    // files.
    static void TearDownTestSuite() {
        s_signer.reset();
        s_dir.reset();
    }

    // Each test starts its own service on the localhost certificate, so routes and request records
    // never carry over between tests.
    void SetUp() override { start_service(s_localhost); }

    // Drops any running service before creating the new one; port 0 leaves the choice of port to
    // the fixture, and origin() then reports it.
    void start_service(const testsupport::CertificateFiles& cert) {
        m_service.reset();
        testsupport::HttpsFixtureOptions options;
        options.port = 0;
        options.certificate = cert.certificate;
        options.key = cert.key;
        auto service = HttpsFixture::create(options);
        ASSERT_TRUE(service) << service.error().message;
        m_service = std::move(*service);
    }

    // Absolute URL on the current service, built from its origin so that it follows whatever port
    // was picked at start.
    std::string url(const std::string& path) const { return m_service->origin() + path; }

    // Settings as the program's configuration gives them, with these endpoints.
    UpdaterConfig config(std::vector<std::string> endpoints, const std::string& extra = "") {
        // The endpoints are dumped as a JSON array and spliced into settings text next to the
        // signer's public key; `extra` is appended after the pubkey member, so it must begin with
        // a comma, as in ", \"dangerousAcceptInvalidCerts\": true".
        nlohmann::ordered_json list = endpoints;
        auto read =
            read_updater_settings_text("{\"endpoints\": " + list.dump() + ", \"pubkey\": \"" +
                                       s_signer->public_key() + "\"" + extra + "}");
        // A settings error is recorded as a test failure, but the test goes on with a
        // default-constructed UpdaterConfig.
        EXPECT_TRUE(read) << read.error().message;
        return read ? *read : UpdaterConfig{};
    }

    // Bounds of a request in the tests that use them.
    struct Bounds {
        // Both bounds are passed straight into the updater options; tests that do not bound a
        // request leave them as std::nullopt.
        std::optional<std::chrono::seconds> stall_timeout;
        std::optional<RateFloor> rate_floor;
    };

    // Builds an updater that reports itself as AppImage 1.3.3 and checks once; a failure from
    // make_updater comes back as the same kind of error result as a failed check. With
    // trust_fixture false the CA file is empty, and the fixture's certificate is then refused, as
    // AnUntrustedCertificateFailsUnlessAllowed shows.
    platform::Result<std::optional<UpdateRelease>> check(const UpdaterConfig& cfg,
                                                         bool trust_fixture = true,
                                                         Bounds bounds = {}) {
        // Version 1.3.3 is the running version that OffersOnlyByTheVersionRule compares each
        // served version against.
        auto updater = make_updater(cfg, {.running_version = *SemVer::parse("1.3.3"),
                                          .installed_file = "/opt/test/app.AppImage",
                                          .user_agent = "test-updater/1.3.3",
                                          .ca_file = trust_fixture ? trusted_ca() : "",
                                          .stall_timeout = bounds.stall_timeout,
                                          .rate_floor = bounds.rate_floor,
                                          .package_kind = PackageKind::appimage});
        if (!updater)
            return std::unexpected(updater.error());
        return check_for_update(*updater);
    }

    // Virtual so that the other-host fixture can trust the certificate it serves instead of the
    // localhost one.
    virtual std::string trusted_ca() const { return s_localhost.certificate.string(); }

    // A manifest with the single platform entry the updater looks for, linux-x86_64-appimage,
    // whose signature covers kPackage together with the text "version:" plus the version. The
    // version string is not checked here, so a malformed one such as "1.4" can be served.
    std::string manifest(const std::string& version, const std::string& package_path = "/pkg") {
        nlohmann::ordered_json m;
        m["version"] = version;
        m["notes"] = "notes";
        m["pub_date"] = "2024-05-01T12:00:00Z";
        m["platforms"]["linux-x86_64-appimage"] = {
            {"url", url(package_path)},
            {"signature", s_signer->sign(kPackage, "version:" + version)}};
        return m.dump();
    }

    // Routes a valid manifest and its package; tests then replace single routes to vary one answer
    // at a time.
    void serve_update(const std::string& version = "1.4.0") {
        m_service->set_route("/latest.json", HttpResponse::json(manifest(version)));
        m_service->set_route("/pkg", HttpResponse::bytes(testsupport::HttpBody(kPackage)));
    }

    // Counts the recorded requests for one path, which shows that a later endpoint was never
    // asked; clear_records resets the count between checks.
    int requests_to(const std::string& path) const {
        int n = 0;
        for (const auto& r : m_service->requests())
            n += r.path == path;
        return n;
    }

    // Suite-wide state, set once in SetUpTestSuite and read by both fixtures.
    static inline std::unique_ptr<testsupport::TempDir> s_dir;
    static inline testsupport::CertificateFiles s_localhost;
    static inline testsupport::CertificateFiles s_other_host;
    static inline std::unique_ptr<updater_test::TestSigner> s_signer;
    // Per-test service; start_service replaces it.
    std::unique_ptr<HttpsFixture> m_service;
};

// Every field of the offered release is checked, as well as the Accept header and the configured
// User-Agent on the manifest request.
TEST_F(UpdateService, OffersANewerVersionWithItsPackage) {
    serve_update();
    auto release = check(config({url("/latest.json")}));
    ASSERT_TRUE(release) << release.error().message;
    ASSERT_TRUE(release->has_value());
    const UpdateRelease& r = **release;
    EXPECT_EQ(r.version, "1.4.0");
    EXPECT_EQ(r.current_version, "1.3.3");
    EXPECT_EQ(r.notes, "notes");
    EXPECT_EQ(r.pub_date_text, "2024-05-01T12:00:00Z");
    EXPECT_EQ(r.platform_key, "linux-x86_64-appimage");
    EXPECT_EQ(r.download_url, url("/pkg"));
    EXPECT_EQ(r.installed_path, "/opt/test/app.AppImage");
    // The parsed manifest is kept on the release as well as the fields taken from it.
    EXPECT_EQ(r.manifest["version"], "1.4.0");

    auto request = m_service->wait_for_path("/latest.json", std::chrono::seconds(1));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->header("Accept"), "application/json");
    EXPECT_EQ(request->header("User-Agent"), "test-updater/1.3.3");
}

// The placeholders {{target}}, {{arch}}, {{current_version}} and {{bundle_type}} become linux,
// x86_64, 1.3.3 and appimage, so the request lands on /linux/x86_64/1.3.3 with the query
// kind=appimage.
TEST_F(UpdateService, FillsTheEndpointVariables) {
    serve_update();
    m_service->set_route("/linux/x86_64/1.3.3", HttpResponse::json(manifest("1.4.0")));
    auto release =
        check(config({url("/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}")}));
    ASSERT_TRUE(release) << release.error().message;
    auto request = m_service->wait_for_path("/linux/x86_64/1.3.3", std::chrono::seconds(1));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->query, "kind=appimage");
}

// Against a running 1.3.3, an update is offered only when the served version is newer. 1.3.4 and
// 1.4.0-beta.1 are offered. 1.3.3-rc.1 is not, because a pre-release orders before its release.
// 1.3.3+1 is offered, so build metadata counts as newer here. With allowDowngrades, any version
// other than exactly 1.3.3 is offered, which adds 1.3.2 and 1.3.3-rc.1.
TEST_F(UpdateService, OffersOnlyByTheVersionRule) {
    const std::pair<const char*, bool> table[] = {
        {"1.3.3", false},  {"1.3.4", true},       {"1.4.0-beta.1", true},
        {"1.3.3+1", true}, {"1.3.3-rc.1", false}, {"1.3.2", false},
    };
    for (const auto& [version, offered] : table) {
        serve_update(version);
        auto release = check(config({url("/latest.json")}));
        ASSERT_TRUE(release) << version << ": " << release.error().message;
        EXPECT_EQ(release->has_value(), offered) << version;
        auto with_downgrades = check(config({url("/latest.json")}, ", \"allowDowngrades\": true"));
        ASSERT_TRUE(with_downgrades);
        EXPECT_EQ(with_downgrades->has_value(), std::string(version) != "1.3.3") << version;
    }
}

// A 204 from the first endpoint is a definite "no update": the check succeeds with no release, and
// the second endpoint is never requested.
TEST_F(UpdateService, NoContentMeansNoUpdateAndStopsTheSearch) {
    serve_update();
    m_service->set_route("/none.json", HttpResponse::status_only(204));
    auto release = check(config({url("/none.json"), url("/latest.json")}));
    ASSERT_TRUE(release) << release.error().message;
    EXPECT_FALSE(release->has_value());
    EXPECT_EQ(requests_to("/latest.json"), 0);
}

// Endpoints are tried in order until one yields an accepted manifest. Any failure other than an
// error status replaces the remembered error, so the last such failure is the one reported. An
// error status leaves the remembered error in place, as in /no-url followed by /404. The generic
// message appears only when nothing else was remembered, as with /404 or /500 alone.
TEST_F(UpdateService, EndpointsAreTriedInOrderWithTheRememberedError) {
    serve_update();
    m_service->set_route("/404", HttpResponse::text("gone", 404));
    m_service->set_route("/500", HttpResponse::text("broken", 500));
    m_service->set_route("/bad-version", HttpResponse::json(manifest("1.4")));
    m_service->set_route("/no-url",
                         HttpResponse::json(R"({"version": "1.4.0", "signature": "s"})"));
    m_service->set_route("/not-json", HttpResponse::json("{\"version\": "));
    const std::string refused = "https://127.0.0.1:1/latest.json";  // nothing listens there
    // The message reported when every endpoint answered with an error status and no other error
    // was remembered.
    const std::string none = "Could not fetch a valid release JSON from the remote";

    struct Case {
        std::vector<std::string> endpoints;
        std::string error;  // empty: an update is offered
    } cases[] = {
        {{url("/404")}, none},
        {{url("/500")}, none},
        {{url("/404"), url("/latest.json")}, ""},
        {{refused, url("/latest.json")}, ""},
        {{url("/bad-version"), url("/latest.json")}, ""},
        {{url("/bad-version")}, "unexpected end of input while parsing minor version number"},
        {{url("/no-url"), url("/404")}, "the `url` field was not set on the updater response"},
        {{url("/bad-version"), refused}, "error sending request for url"},
        {{refused, url("/no-url")}, "the `url` field was not set on the updater response"},
        {{url("/not-json"), url("/latest.json")}, "error decoding response body"},
    };
    for (const auto& c : cases) {
        m_service->clear_records();
        auto release = check(config(c.endpoints));
        // Only the start of each message is compared, so text after the fixed part, such as the
        // URL and the cause, may vary.
        if (c.error.empty()) {
            ASSERT_TRUE(release) << c.endpoints[0] << ": " << release.error().message;
            EXPECT_TRUE(release->has_value());
        } else {
            ASSERT_FALSE(release) << c.endpoints[0];
            EXPECT_TRUE(release.error().message.starts_with(c.error))
                << c.endpoints[0] << ": " << release.error().message;
        }
    }
    // A body that is no JSON ends the check at once; later endpoints are not asked.
    m_service->clear_records();
    (void)check(config({url("/not-json"), url("/latest.json")}));
    // Zero requests here shows that an undecodable body is not merely remembered the way a parse
    // error such as /bad-version is.
    EXPECT_EQ(requests_to("/latest.json"), 0);
    // An accepted manifest ends the search.
    m_service->clear_records();
    (void)check(config({url("/latest.json"), url("/404")}));
    EXPECT_EQ(requests_to("/404"), 0);
}

// A top-level url and signature are not used when a platforms object is present but has neither
// fallback key, linux-x86_64-appimage or linux-x86_64; the check fails instead of offering the
// top-level package.
TEST_F(UpdateService, NoPlatformKeyFailsEvenWithATopLevelPackage) {
    m_service->set_route("/latest.json",
                         HttpResponse::json(R"({"version": "1.4.0", "url": ")" + url("/pkg") +
                                            R"(", "signature": "s", "platforms": {"darwin-x86_64":
                                            {"url": "https://localhost/x", "signature": "s"}}})"));
    auto release = check(config({url("/latest.json")}));
    ASSERT_FALSE(release);
    EXPECT_EQ(release.error().message,
              "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` "
              "were found in the response `platforms` object");
}

// Downloads the offered package into memory. The progress callback gets each chunk's size and the
// announced total, so the sizes add up to 4004 and the total is 4004. The completion callback runs
// here, and the next test shows it does not run when the signature fails.
TEST_F(UpdateService, DownloadsAndVerifiesIntoMemory) {
    serve_update();
    auto release = check(config({url("/latest.json")}));
    ASSERT_TRUE(release && release->has_value());
    std::size_t received = 0;
    std::optional<std::uint64_t> total;
    bool completed = false;
    auto bytes = download_update(
        **release,
        [&](std::size_t chunk, std::optional<std::uint64_t> announced) {
            received += chunk;
            total = announced;
        },
        [&] { completed = true; });
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), kPackage);
    EXPECT_EQ(received, kPackage.size());
    EXPECT_EQ(total, kPackage.size());
    EXPECT_TRUE(completed);
    auto request = m_service->wait_for_path("/pkg", std::chrono::seconds(1));
    ASSERT_TRUE(request);
    // The package request asks for octet-stream, while the manifest request asks for JSON.
    EXPECT_EQ(request->header("Accept"), "application/octet-stream");
    EXPECT_EQ(request->header("User-Agent"), "test-updater/1.3.3");
}

// One extra byte appended to the served package makes signature verification fail after the bytes
// arrive. With the route removed, the fixture answers 404 and that status is reported; both
// downloads rely on the callbacks being optional.
TEST_F(UpdateService, ADownloadThatDoesNotVerifyIsRefused) {
    serve_update();
    auto release = check(config({url("/latest.json")}));
    ASSERT_TRUE(release && release->has_value());

    m_service->set_route("/pkg", HttpResponse::bytes(testsupport::HttpBody(kPackage + "!")));
    bool completed = false;
    auto tampered = download_update(**release, {}, [&] { completed = true; });
    ASSERT_FALSE(tampered);
    EXPECT_EQ(tampered.error().message, "The signature verification failed");
    EXPECT_FALSE(completed);

    m_service->remove_route("/pkg");
    auto missing = download_update(**release);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Download request failed with status: 404 Not Found");
}

// An empty CA file makes the fixture's self-made certificate fail at connection time;
// dangerousAcceptInvalidCerts in the settings lets both the check and the download through.
TEST_F(UpdateService, AnUntrustedCertificateFailsUnlessAllowed) {
    serve_update();
    auto refused = check(config({url("/latest.json")}), /*trust_fixture=*/false);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("error sending request for url"))
        << refused.error().message;
    auto allowed =
        check(config({url("/latest.json")}, ", \"dangerousAcceptInvalidCerts\": true"), false);
    ASSERT_TRUE(allowed) << allowed.error().message;
    EXPECT_TRUE(allowed->has_value());
    // The download uses the release's settings, so it is allowed the same way.
    auto bytes = download_update(**allowed);
    EXPECT_TRUE(bytes) << bytes.error().message;
}

// A second, plain-http fixture holds the same manifest and package, so any request that reached it
// would be recorded. Its empty request log at the end shows that redirects from https to http are
// refused before a request is sent.
TEST_F(UpdateService, ARedirectNeverLeavesHttps) {
    testsupport::HttpsFixtureOptions plain_options;
    plain_options.port = 0;
    plain_options.plain_http = true;
    auto plain = HttpsFixture::create(plain_options);
    ASSERT_TRUE(plain) << plain.error().message;
    // A 302 answer whose only header is Location.
    auto redirect_to = [](const std::string& location) {
        HttpResponse moved = HttpResponse::status_only(302);
        moved.headers = {{"Location", location}};
        return moved;
    };
    serve_update();
    (*plain)->set_route("/latest.json", HttpResponse::json(manifest("1.4.0")));
    (*plain)->set_route("/pkg", HttpResponse::bytes(testsupport::HttpBody(kPackage)));

    // Within https a redirect is followed, for the manifest and for the package.
    m_service->set_route("/moved.json", redirect_to(url("/latest.json")));
    m_service->set_route("/moved-pkg", redirect_to(url("/pkg")));
    auto followed = check(config({url("/moved.json")}));
    ASSERT_TRUE(followed && followed->has_value());
    // The release is copied and its download URL pointed at the redirecting path, so the package
    // redirect is exercised without a manifest that names it.
    UpdateRelease release = **followed;
    release.download_url = url("/moved-pkg");
    EXPECT_TRUE(download_update(release)) << "https to https";

    // To plain http it fails as a request that got no answer, and nothing reaches the
    // plain service.
    m_service->set_route("/moved.json", redirect_to((*plain)->origin() + "/latest.json"));
    m_service->set_route("/moved-pkg", redirect_to((*plain)->origin() + "/pkg"));
    auto refused = check(config({url("/moved.json")}));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("error sending request for url"))
        << refused.error().message;
    auto download = download_update(release);
    ASSERT_FALSE(download);
    EXPECT_TRUE(download.error().message.starts_with("error sending request for url"))
        << download.error().message;
    EXPECT_TRUE((*plain)->requests().empty());
}

// Raw answers carry a hand-written Content-Length. A value that does not parse, such as "abc",
// "-5" or "4004 4004", is ignored: the body is still taken whole, and progress is told no total. A
// leading "+" is accepted as a length. A valid length larger than the body makes the download
// fail.
TEST_F(UpdateService, ContentLengthIsOnlyAHint) {
    serve_update();
    auto release = check(config({url("/latest.json")}));
    ASSERT_TRUE(release && release->has_value());
    struct Case {
        std::string content_length;
        std::optional<std::uint64_t> announced;  // what the progress callback is told
        bool downloads;
    } cases[] = {
        {"abc", std::nullopt, true},
        {"-5", std::nullopt, true},
        {"4004 4004", std::nullopt, true},
        {"+" + std::to_string(kPackage.size()), kPackage.size(), true},
        {std::to_string(kPackage.size()), kPackage.size(), true},
        // A valid length the body does not match is a body that broke off.
        {std::to_string(kPackage.size() + 10), std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Raw sends the headers given here as they stand, so the test's Content-Length is the only
        // one the client sees.
        HttpResponse package = HttpResponse::bytes(testsupport::HttpBody(kPackage));
        package.headers = {{"Content-Length", c.content_length}};
        package.raw = true;
        m_service->set_route("/pkg", package);
        std::optional<std::uint64_t> announced;
        auto bytes = download_update(
            **release, [&](std::size_t, std::optional<std::uint64_t> total) { announced = total; });
        ASSERT_EQ(bytes.has_value(), c.downloads)
            << c.content_length << ": " << (bytes ? "" : bytes.error().message);
        if (c.downloads) {
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), kPackage);
            EXPECT_EQ(announced, c.announced) << c.content_length;
        }
    }

    // A transfer coding frames the body; a Content-Length beside it is not the body's length.
    std::ostringstream chunked;
    // For 4004 bytes this is a single chunk whose size line is fa4 in hex, followed by the
    // zero-size last chunk and the blank line that ends the body.
    chunked << std::hex << kPackage.size() << "\r\n" << kPackage << "\r\n0\r\n\r\n";
    HttpResponse framed = HttpResponse::bytes(testsupport::HttpBody(chunked.str()));
    // If it were honoured, Content-Length 7 would cut the package to 7 bytes; the full package
    // arriving shows that the chunked framing decides the length.
    framed.headers = {{"Transfer-Encoding", "chunked"}, {"Content-Length", "7"}};
    framed.raw = true;
    m_service->set_route("/pkg", framed);
    auto bytes = download_update(**release);
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), kPackage);
}

// An answer written as given, with Content-Length, on a connection the server keeps open.
HttpResponse kept_open(const std::string& body, std::string content_type, std::size_t length) {
    HttpResponse answer = HttpResponse::bytes(testsupport::HttpBody(body), std::move(content_type));
    answer.headers = {{"Content-Length", std::to_string(length)}};
    answer.raw = true;
    // The server does not close after the body, so Content-Length is the only way the client can
    // find where the answer ends.
    answer.keep_open = true;
    return answer;
}

// With a 5 s stall bound, each answer must end by its length and not by the connection closing. An
// empty body with Content-Length 0 is complete at once and reaches the JSON decoder. Bytes beyond
// the announced length fail the download.
TEST_F(UpdateService, AnAnswerEndsAtItsContentLengthOnAConnectionKeptOpen) {
    serve_update();
    // Were the client to wait for the close, each of these would end at the silence bound
    // as a body that broke off.
    const Bounds bounds{.stall_timeout = std::chrono::seconds(5)};
    const std::string text = manifest("1.4.0");
    m_service->set_route("/latest.json", kept_open(text, "application/json", text.size()));
    m_service->set_route("/pkg", kept_open(kPackage, "application/octet-stream", kPackage.size()));
    auto release = check(config({url("/latest.json")}), true, bounds);
    ASSERT_TRUE(release) << release.error().message;
    ASSERT_TRUE(release->has_value());
    auto bytes = download_update(**release);
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), kPackage);

    // An empty body is complete with its headers: here a manifest that is not JSON.
    m_service->set_route("/latest.json", kept_open("", "application/json", 0));
    auto empty = check(config({url("/latest.json")}), true, bounds);
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().message.starts_with("error decoding response body"))
        << empty.error().message;

    // A body longer than announced is still not the announced body.
    m_service->set_route("/pkg",
                         kept_open(kPackage + "tail", "application/octet-stream", kPackage.size()));
    // kPackage plus "tail" is 4008 bytes against the 4004 announced, and the error names the
    // announced Content-Length.
    auto longer = download_update(**release);
    ASSERT_FALSE(longer);
    EXPECT_NE(longer.error().message.find("Content-Length announced"), std::string::npos)
        << longer.error().message;
}

// The package bound is set to 4 MiB on a copy of the release, and the fixture streams 1 MiB pieces
// up to 64 MiB. Every case must fail with "longer than the bound", so the manifest's bound in the
// updater must lie below what is sent.
TEST_F(UpdateService, ABodyBeyondItsBoundIsRefusedWhileItArrives) {
    serve_update();
    auto offered = check(config({url("/latest.json")}));
    ASSERT_TRUE(offered && offered->has_value());
    UpdateRelease release = **offered;
    // 4 << 20 is 4,194,304 bytes.
    release.max_package_bytes = 4 << 20;
    const std::string mebibyte(1 << 20, ' ');
    // 2^40 bytes, 1 TiB, larger than either bound.
    const std::uint64_t beyond_any_bound = std::uint64_t{1} << 40;
    struct Case {
        std::string name;
        std::string path;
        std::optional<std::uint64_t> content_length;
    } cases[] = {
        {"a manifest without end", "/latest.json", std::nullopt},
        {"a manifest announced larger than the bound", "/latest.json", beyond_any_bound},
        {"a package without end", "/pkg", std::nullopt},
        {"a package announced larger than the bound", "/pkg", beyond_any_bound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve_update();
        // Far more than either bound, at full speed; the server stops when the client goes.
        HttpResponse endless =
            HttpResponse::bytes(testsupport::HttpBody("{\"version\": \"1.4.0\""));
        endless.raw = true;
        endless.repeat = mebibyte;
        // 64 << 20 is 67,108,864 bytes, sixteen times the 4 MiB package bound.
        endless.repeat_bytes = std::size_t{64} << 20;
        if (c.content_length)
            endless.headers = {{"Content-Length", std::to_string(*c.content_length)}};
        m_service->set_route(c.path, endless);
        std::size_t received = 0;
        std::string failure = "succeeded";
        if (c.path == "/pkg") {
            // Sums the chunk sizes that progress reports, which the checks below compare with zero
            // or with the bound.
            auto bytes = download_update(release, [&](std::size_t n, auto) { received += n; });
            if (!bytes)
                failure = bytes.error().message;
        } else {
            auto checked = check(config({url("/latest.json")}));
            if (!checked)
                failure = checked.error().message;
        }
        EXPECT_NE(failure.find("longer than the bound"), std::string::npos) << failure;
        // Announced too large, it is refused before a byte of the body is taken.
        if (c.content_length) {
            EXPECT_EQ(received, 0u);
        } else if (c.path == "/pkg") {
            // Without an announced length, the download has to stop by the bound: at most
            // 4,194,304 bytes reach progress.
            EXPECT_LE(received, release.max_package_bytes);
        }
    }
}

TEST_F(UpdateService, AManifestWithManyPlatformsIsReadInTimeLinearInItsSize) {
    // `entries` platforms, the package wanted last, and `tail` after them.
    auto manifest_with = [&](int entries, const std::string& tail = "") {
        // Keys p0 through p(entries-2) come before the wanted key, so a reader that compares each
        // key with every key before it does work that grows with the square of entries.
        std::string text = R"({"version": "1.4.0", "platforms": {)";
        for (int i = 0; i < entries - 1; ++i)
            text +=
                "\"p" + std::to_string(i) + R"(":{"url":"https://x.example/","signature":"-"},)";
        return text + R"("linux-x86_64-appimage": {"url": ")" + url("/pkg") +
               R"(", "signature": "s"})" + tail + "}}";
    };
    auto timed_check = [&](int entries) {
        m_service->set_route("/latest.json", HttpResponse::json(manifest_with(entries)));
        const auto started = std::chrono::steady_clock::now();
        auto release = check(config({url("/latest.json")}));
        const auto took = std::chrono::steady_clock::now() - started;
        // Signature "s" belongs only to the wanted last entry, which shows that entry is the one
        // that was read.
        EXPECT_TRUE(release && release->has_value() && (*release)->signature == "s") << entries;
        return took;
    };
    // 160,000 entries, about 8 MiB. Checked against every earlier key, each entry's key made
    // this take most of a minute; read in linear time it takes a fraction of a second. The
    // bound is generous, and scaled by a tenth of the manifest read the same way, so that a
    // slow build (sanitizers, a loaded machine) does not fail it while a quadratic reader,
    // a hundred times slower at ten times the size, still does.
    const auto tenth = timed_check(16000);
    // If the tenth takes t, the limit is max(10 s, 30·t). A linear reader needs about 10·t,
    // leaving threefold room, while a quadratic one needs about 100·t and exceeds it.
    const auto whole = timed_check(160000);
    EXPECT_LT(whole,
              std::max<std::chrono::steady_clock::duration>(std::chrono::seconds(10), 30 * tenth))
        << "a tenth took " << std::chrono::duration_cast<std::chrono::milliseconds>(tenth).count()
        << " ms";

    // The key given twice is still found when the first of the two is far from the second.
    m_service->set_route("/latest.json",
                         HttpResponse::json(manifest_with(160000, R"(, "p7": {})")));
    auto duplicate = check(config({url("/latest.json")}));
    // A repeated key makes the whole check fail instead of one value overriding the other.
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message, "duplicate field `p7`");
}

TEST_F(UpdateService, AnAnswerSlowerThanTheRateFloorFails) {
    const std::string text = manifest("1.4.0");
    // The floor is 1024 bytes a second over 1 s windows. The trickle gives 640 bytes a second and
    // fails; the slow answer gives 10,240 bytes a second and arrives. Pieces come every 100 ms, so
    // the 5 s stall bound is never reached.
    const RateFloor floor{.bytes_per_second = 1024, .window = std::chrono::seconds(1)};
    struct Case {
        std::string name;
        std::size_t piece;
        std::chrono::milliseconds every;
        std::size_t bytes;
        bool arrives;
    } cases[] = {
        // Never silent for long, but far below the floor: 64 bytes every 100 ms for 30 s.
        {"a trickle", 64, std::chrono::milliseconds(100), 64 * 300, false},
        // Slow, but above the floor: 1 KiB every 100 ms for 2 s.
        {"a slow answer", 1024, std::chrono::milliseconds(100), 1024 * 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The manifest, then white space after it, which JSON allows.
        HttpResponse slow = HttpResponse::json(text);
        slow.raw = true;
        slow.repeat = std::string(c.piece, ' ');
        slow.repeat_every = c.every;
        slow.repeat_bytes = c.bytes;
        m_service->set_route("/latest.json", slow);
        auto release = check(config({url("/latest.json")}), true,
                             {.stall_timeout = std::chrono::seconds(5), .rate_floor = floor});
        // When the answer arrives it must decode: the trailing spaces are white space after the
        // manifest.
        ASSERT_EQ(release.has_value(), c.arrives) << (release ? "" : release.error().message);
        if (!c.arrives) {
            EXPECT_NE(release.error().message.find("slower than 1024 bytes a second over 1 s"),
                      std::string::npos)
                << release.error().message;
        }
    }
}

// A manifest read over https that names a plain-http package still yields a release, but its
// download is refused without reaching the plain service. With dangerousInsecureTransportProtocol,
// the manifest is read over plain http, and its package then downloads over plain http too.
TEST_F(UpdateService, APackageUrlKeepsTheManifestsTransport) {
    testsupport::HttpsFixtureOptions plain_options;
    plain_options.port = 0;
    plain_options.plain_http = true;
    auto plain = HttpsFixture::create(plain_options);
    ASSERT_TRUE(plain) << plain.error().message;
    (*plain)->set_route("/pkg", HttpResponse::bytes(testsupport::HttpBody(kPackage)));
    const std::string plain_package = (*plain)->origin() + "/pkg";
    // Uses a top-level url and signature with no platforms object, which the check accepts as the
    // package for this platform.
    auto manifest_naming = [&](const std::string& package_url) {
        nlohmann::ordered_json m;
        m["version"] = "1.4.0";
        m["url"] = package_url;
        m["signature"] = s_signer->sign(kPackage, "version:1.4.0");
        return HttpResponse::json(m.dump());
    };

    // A manifest read over https does not send the download to plain http.
    m_service->set_route("/latest.json", manifest_naming(plain_package));
    auto release = check(config({url("/latest.json")}));
    ASSERT_TRUE(release && release->has_value());
    auto refused = download_update(**release);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("error sending request for url"))
        << refused.error().message;
    EXPECT_TRUE((*plain)->requests().empty());

    // Where plain http is allowed for the manifest, it is for its package too.
    (*plain)->set_route("/latest.json", manifest_naming(plain_package));
    auto insecure = check(config({(*plain)->origin() + "/latest.json"},
                                 ", \"dangerousInsecureTransportProtocol\": true"));
    ASSERT_TRUE(insecure && insecure->has_value()) << (insecure ? "" : insecure.error().message);
    auto bytes = download_update(**insecure);
    EXPECT_TRUE(bytes) << bytes.error().message;
}

// Serves the other.example certificate and trusts it as the CA, so the chain verifies but the name
// does not match the host in the service's URLs.
class UpdateServiceForOtherHost : public UpdateService {
protected:
    void SetUp() override { start_service(s_other_host); }
    std::string trusted_ca() const override { return s_other_host.certificate.string(); }
};

TEST_F(UpdateServiceForOtherHost, ACertificateForAnotherHostFailsUnlessAllowed) {
    serve_update();
    auto refused = check(config({url("/latest.json")}));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("error sending request for url"))
        << refused.error().message;
    // With dangerousAcceptInvalidHostnames the name mismatch is accepted, while the certificate
    // still comes from the CA file that trusted_ca names.
    auto allowed =
        check(config({url("/latest.json")}, ", \"dangerousAcceptInvalidHostnames\": true"));
    ASSERT_TRUE(allowed) << allowed.error().message;
    EXPECT_TRUE(allowed->has_value());
}

}  // namespace
