/*
 * Self-tests for the HTTPS test fixture and the test certificate maker, checked from outside by
 * running the curl tool against the fixture. Each test makes a certificate for a host in a
 * temporary directory and starts a fixture with it on port 0. It sets routes or handlers on the
 * fixture and fetches them with curl, trusting only that certificate. It then reads back what the
 * fixture recorded of each request. The last test shows that a certificate made for one host name
 * fails verification under another.
 */
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/https_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificate.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

// Outcome of one finished command: status stays -1 when the command could not be spawned or did
// not end by a normal exit.
struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program found on PATH, waits for it, and returns its exit code and both captured streams.
// argv points into the strings of `args`, so `args` must outlive the spawn call and is taken by
// value for that reason.
CommandResult run_command(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    // g_spawn_sync needs a null-terminated argument vector.
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait_status = 0;
    CommandResult result;
    if (g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                     &err, &wait_status, nullptr)) {
        // A child killed by a signal has no exit code, so it is reported as -1.
        result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        result.out = out ? out : "";
        result.err = err ? err : "";
    }
    // The buffers are freed on every path; g_free accepts the null left by a failed spawn.
    g_free(out);
    g_free(err);
    return result;
}

// A fixture on a free port with a certificate of its own, so these tests need neither the
// CTest certificate fixture nor the fixed port.
class HttpsFixtureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp asserts, so a failure here stops the test before any fixture use.
        auto files = make_test_certificate(m_dir.path(), "localhost");
        ASSERT_TRUE(files) << files.error().message;
        m_certificate = files->certificate;
        HttpsFixtureOptions options;
        // Port 0 lets the fixture take any free port; tests build URLs from origin() instead of a
        // fixed number.
        options.port = 0;
        options.certificate = files->certificate;
        options.key = files->key;
        auto fixture = HttpsFixture::create(options);
        ASSERT_TRUE(fixture) << fixture.error().message;
        m_fixture = std::move(*fixture);
    }

    // curl trusting only this test's certificate, with a 60 second cap so a hung fixture cannot
    // stall the suite; `extra` is appended after these options, URL last.
    CommandResult curl(std::vector<std::string> extra) {
        std::vector<std::string> args = {"curl", "--silent", "--show-error",        "--max-time",
                                         "60",   "--cacert", m_certificate.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_command(args);
    }

    // Declared first so it is destroyed last, after the fixture that serves files from it.
    TempDir m_dir{"fixture-test"};
    std::filesystem::path m_certificate;
    std::unique_ptr<HttpsFixture> m_fixture;
};

TEST_F(HttpsFixtureTest, ServesRoutesOverVerifiedTlsAndRecordsRequests) {
    // The unusual 201 status and extra header show that the route's own status and headers reach
    // the client unchanged.
    HttpResponse response = HttpResponse::json(R"({"version":"1.4.0"})", 201);
    response.headers.push_back({"X-Fixture", "yes"});
    m_fixture->set_route("/downloads/desktop/latest.json", response);

    const auto url = m_fixture->origin() + "/downloads/desktop/latest.json?target=linux";
    // --data-binary turns the request into a POST with body "payload", which the recorded request
    // must show below.
    CommandResult got =
        curl({"--include", "-H", "Accept: application/json", "--data-binary", "payload", url});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.out.find("HTTP/1.1 201"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("X-Fixture: yes"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("Content-Type: application/json"), std::string::npos) << got.out;
    EXPECT_TRUE(got.out.ends_with(R"({"version":"1.4.0"})")) << got.out;

    // Waits up to 5 s for the fixture to record a request to this path; the path is stored without
    // the query string, which is kept apart.
    auto request = m_fixture->wait_for_path("/downloads/desktop/latest.json", 5s);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->query, "target=linux");
    // The header was sent as "Accept", so this lookup is expected to ignore case.
    EXPECT_EQ(request->header("accept"), "application/json");
    EXPECT_EQ(request->body, "payload");

    // Only the status code is printed and the body is discarded, so the output is exactly "404"
    // for a path with no route.
    CommandResult missing = curl({"--write-out", "%{http_code}", "--output", "/dev/null",
                                  m_fixture->origin() + "/nothing-here"});
    EXPECT_EQ(missing.out, "404");
}

TEST_F(HttpsFixtureTest, StartPageIsServedAndReportsAreRecorded) {
    // The root path is served without any route being set, and the page it returns posts its
    // reports to /report.
    CommandResult page = curl({m_fixture->origin() + "/?source=app"});
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_NE(page.out.find("fetch('/report'"), std::string::npos);

    CommandResult posted =
        curl({"-H", "Content-Type: application/json", "--data-binary",
              R"({"event":"load","href":"x"})", m_fixture->origin() + "/report"});
    ASSERT_EQ(posted.status, 0) << posted.err;
    // A JSON report with event "load" counts as a start page load, and its fields can be read from
    // the returned JSON.
    auto load = m_fixture->wait_for_start_page_load(5s);
    ASSERT_TRUE(load);
    EXPECT_EQ((*load)["href"], "x");

    // A body that is not JSON is still recorded, as a JSON string holding the raw text.
    curl({"--data-binary", "not json", m_fixture->origin() + "/report"});
    auto text = m_fixture->wait_for_report(
        [](const nlohmann::json& report) { return report == "not json"; }, 5s);
    EXPECT_TRUE(text);
}

TEST_F(HttpsFixtureTest, HandlersSeeTheRequestAndDelayedAnswersDoNotBlockOthers) {
    m_fixture->set_route("/echo", [](const HttpRequest& request) {
        return HttpResponse::text(request.method + " " + request.query);
    });
    HttpResponse slow = HttpResponse::text("slow");
    // The route's response is held back 1.5 s, the bound the echo request below must stay under.
    slow.delay = 1500ms;
    m_fixture->set_route("/slow", slow);

    GPid slow_pid = 0;
    std::vector<std::string> args = {"curl",
                                     "--silent",
                                     "--cacert",
                                     m_certificate.string(),
                                     "--output",
                                     "/dev/null",
                                     m_fixture->origin() + "/slow"};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The slow fetch runs in the background; DO_NOT_REAP keeps the child unreaped so waitpid below
    // can read its exit status.
    ASSERT_TRUE(g_spawn_async(nullptr, argv.data(), nullptr,
                              GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                              nullptr, &slow_pid, nullptr));
    // Timing starts only once the slow request has reached the fixture, so the echo request
    // overlaps its delay.
    ASSERT_TRUE(m_fixture->wait_for_path("/slow", 10s));

    const auto before = std::chrono::steady_clock::now();
    CommandResult echo = curl({m_fixture->origin() + "/echo?a=1"});
    EXPECT_EQ(echo.out, "GET a=1");
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms)
        << "a delayed answer held up another request";
    int status = 0;
    // Waits for the slow curl, which must still succeed after its delay.
    waitpid(slow_pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(HttpsFixtureTest, ServesALargeFileWithoutCopyingIt) {
    const auto path = m_dir / "package.bin";
    // 300 MiB, written as 300 blocks of 1 MiB each.
    constexpr std::size_t kSize = 300u << 20;
    {
        std::ofstream out(path, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < kSize / block.size(); ++i) {
            // The block index goes in each block's first byte, so the blocks differ and a block
            // sent twice or out of order makes cmp fail.
            block[0] = static_cast<char>(i);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    // The body refers to the file on disk; its size must equal the full file size.
    auto body = HttpBody::from_file(path);
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_EQ(body->size(), kSize);
    m_fixture->set_route("/package", HttpResponse::bytes(*body));

    const auto copy = m_dir / "copy.bin";
    CommandResult got = curl({"--output", copy.string(), m_fixture->origin() + "/package"});
    ASSERT_EQ(got.status, 0) << got.err;
    // cmp exits with 0 only when both files are identical byte for byte.
    CommandResult same = run_command({"cmp", path.string(), copy.string()});
    EXPECT_EQ(same.status, 0) << same.out;
}

TEST(TestCertificate, CertificateForAnotherHostVerifiesOnlyForThatHost) {
    TempDir dir("certificate-test");
    auto files = make_test_certificate(dir.path(), "updates.example.test");
    ASSERT_TRUE(files) << files.error().message;
    HttpsFixtureOptions options;
    options.port = 0;
    options.certificate = files->certificate;
    options.key = files->key;
    // No TEST_F fixture here, because this test needs a certificate for a host other than
    // "localhost".
    auto fixture = HttpsFixture::create(options);
    ASSERT_TRUE(fixture) << fixture.error().message;
    const std::string port = std::to_string((*fixture)->port());

    auto fetch = [&](const std::string& host) {
        return run_command(
            {"curl", "--silent", "--output", "/dev/null", "--cacert", files->certificate.string(),
             "--resolve", host + ":" + port + ":127.0.0.1", "https://" + host + ":" + port + "/"});
    };
    EXPECT_EQ(fetch("updates.example.test").status, 0);
    EXPECT_EQ(fetch("localhost").status, 60)
        << "curl's code for a certificate that does not verify";

    // Host names that would lead out of the directory, or empty names, are refused.
    EXPECT_FALSE(make_test_certificate(dir.path(), "../escape"));
    EXPECT_FALSE(make_test_certificate(dir.path(), ""));
}

}  // namespace
}  // namespace testsupport
