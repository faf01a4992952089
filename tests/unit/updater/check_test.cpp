// Checking for and downloading an update from a real HTTPS service on loopback, with
// certificates made at test time and packages signed by the minisign tool.
#include <gtest/gtest.h>

#include <atomic>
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

const std::string kPackage =
    "\x7f"
    "ELF" +
    std::string(4000, 'x');

class UpdateService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<testsupport::TempDir>("updater-check");
        auto localhost = testsupport::make_test_certificate(s_dir->path(), "localhost");
        auto other = testsupport::make_test_certificate(s_dir->path(), "other.example");
        ASSERT_TRUE(localhost && other);
        s_localhost = *localhost;
        s_other_host = *other;
        s_signer = std::make_unique<updater_test::TestSigner>();
    }
    static void TearDownTestSuite() {
        s_signer.reset();
        s_dir.reset();
    }

    void SetUp() override { start_service(s_localhost); }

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

    std::string url(const std::string& path) const { return m_service->origin() + path; }

    // Settings as the program's configuration gives them, with these endpoints.
    UpdaterConfig config(std::vector<std::string> endpoints, const std::string& extra = "") {
        nlohmann::ordered_json list = endpoints;
        auto read =
            read_updater_settings_text("{\"endpoints\": " + list.dump() + ", \"pubkey\": \"" +
                                       s_signer->public_key() + "\"" + extra + "}");
        EXPECT_TRUE(read) << read.error().message;
        return read ? *read : UpdaterConfig{};
    }

    platform::Result<std::optional<UpdateRelease>> check(const UpdaterConfig& cfg,
                                                         bool trust_fixture = true) {
        auto updater = make_updater(cfg, {.running_version = *SemVer::parse("1.3.3"),
                                          .installed_file = "/opt/test/app.AppImage",
                                          .user_agent = "test-updater/1.3.3",
                                          .ca_file = trust_fixture ? trusted_ca() : "",
                                          .package_kind = PackageKind::AppImage});
        if (!updater)
            return std::unexpected(updater.error());
        return check_for_update(*updater);
    }

    virtual std::string trusted_ca() const { return s_localhost.certificate.string(); }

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

    void serve_update(const std::string& version = "1.4.0") {
        m_service->set_route("/latest.json", HttpResponse::json(manifest(version)));
        m_service->set_route("/pkg", HttpResponse::bytes(testsupport::HttpBody(kPackage)));
    }

    int requests_to(const std::string& path) const {
        int n = 0;
        for (const auto& r : m_service->requests())
            n += r.path == path;
        return n;
    }

    static inline std::unique_ptr<testsupport::TempDir> s_dir;
    static inline testsupport::CertificateFiles s_localhost;
    static inline testsupport::CertificateFiles s_other_host;
    static inline std::unique_ptr<updater_test::TestSigner> s_signer;
    std::unique_ptr<HttpsFixture> m_service;
};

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
    EXPECT_EQ(r.manifest["version"], "1.4.0");

    auto request = m_service->wait_for_path("/latest.json", std::chrono::seconds(1));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->header("Accept"), "application/json");
    EXPECT_EQ(request->header("User-Agent"), "test-updater/1.3.3");
}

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

TEST_F(UpdateService, NoContentMeansNoUpdateAndStopsTheSearch) {
    serve_update();
    m_service->set_route("/none.json", HttpResponse::status_only(204));
    auto release = check(config({url("/none.json"), url("/latest.json")}));
    ASSERT_TRUE(release) << release.error().message;
    EXPECT_FALSE(release->has_value());
    EXPECT_EQ(requests_to("/latest.json"), 0);
}

TEST_F(UpdateService, EndpointsAreTriedInOrderWithTheRememberedError) {
    serve_update();
    m_service->set_route("/404", HttpResponse::text("gone", 404));
    m_service->set_route("/500", HttpResponse::text("broken", 500));
    m_service->set_route("/bad-version", HttpResponse::json(manifest("1.4")));
    m_service->set_route("/no-url",
                         HttpResponse::json(R"({"version": "1.4.0", "signature": "s"})"));
    m_service->set_route("/not-json", HttpResponse::json("{\"version\": "));
    const std::string refused = "https://127.0.0.1:1/latest.json";  // nothing listens there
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
    EXPECT_EQ(requests_to("/latest.json"), 0);
    // An accepted manifest ends the search.
    m_service->clear_records();
    (void)check(config({url("/latest.json"), url("/404")}));
    EXPECT_EQ(requests_to("/404"), 0);
}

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
    EXPECT_EQ(request->header("Accept"), "application/octet-stream");
    EXPECT_EQ(request->header("User-Agent"), "test-updater/1.3.3");
}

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

TEST_F(UpdateService, ARedirectNeverLeavesHttps) {
    testsupport::HttpsFixtureOptions plain_options;
    plain_options.port = 0;
    plain_options.plain_http = true;
    auto plain = HttpsFixture::create(plain_options);
    ASSERT_TRUE(plain) << plain.error().message;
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
    chunked << std::hex << kPackage.size() << "\r\n" << kPackage << "\r\n0\r\n\r\n";
    HttpResponse framed = HttpResponse::bytes(testsupport::HttpBody(chunked.str()));
    framed.headers = {{"Transfer-Encoding", "chunked"}, {"Content-Length", "7"}};
    framed.raw = true;
    m_service->set_route("/pkg", framed);
    auto bytes = download_update(**release);
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), kPackage);
}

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
    auto allowed =
        check(config({url("/latest.json")}, ", \"dangerousAcceptInvalidHostnames\": true"));
    ASSERT_TRUE(allowed) << allowed.error().message;
    EXPECT_TRUE(allowed->has_value());
}

}  // namespace
