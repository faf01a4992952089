// The update service's requests through the real HTTP helper, brivan-fetch, which this test
// program finds beside itself as the program finds it beside its executable: answers and
// package bodies from a loopback HTTPS service, a helper killed in the middle of a body, the
// helper's refusal of a request it cannot trust, and what each request leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "helper_processes.hpp"
#include "support/closed_port.hpp"
#include "support/https_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificate.hpp"
#include "support/wait.hpp"
#include "updater/fetch/wire.hpp"
#include "updater/fetch_helper.hpp"
#include "updater/http.hpp"

// The environment passed to posix_spawn, so the helper run by hand sees the same variables as this
// process.
extern char** environ;

namespace {

using namespace platform::updater;
using testsupport::HttpBody;
using testsupport::HttpResponse;
using testsupport::HttpsFixture;

// Bytes that differ from one position to the next, so that a chunk lost, repeated or
// reordered shows.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    // The added i / 251 shifts the pattern every 251 bytes, so bytes 256 apart still differ: byte
    // 0 is 0, byte 1 is 31, byte 251 is (7781 + 1) % 256 = 102.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 251) % 256);
    return bytes;
}

// Each test gets a fresh loopback HTTPS service and an opened helper; the certificate and its
// folder are shared by every test of the suite. m_sockets is the baseline that expect_nothing_left
// compares against.
class HelperRequests : public ::testing::Test {
protected:
    // Made once for the whole suite under the name localhost; every service of the suite presents
    // it and settings() names it as the CA file.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<testsupport::TempDir>("updater-fetch");
        auto cert = testsupport::make_test_certificate(s_dir->path(), "localhost");
        // On failure the function returns here and s_cert keeps its default, empty paths.
        ASSERT_TRUE(cert) << cert.error().message;
        s_cert = *cert;
    }
    // The certificate files go with the folder, after the last test.
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override {
        testsupport::HttpsFixtureOptions options;
        options.port = 0;
        options.certificate = s_cert.certificate;
        options.key = s_cert.key;
        // url() builds every address from this service's own origin, so no test depends on a fixed
        // port.
        auto service = HttpsFixture::create(options);
        ASSERT_TRUE(service) << service.error().message;
        m_service = std::move(*service);
        // The snapshot comes after open_fetch_helper, so whatever opening the helper leaves open
        // is part of the baseline and only a request's leftovers show up in expect_nothing_left.
        auto opened = open_fetch_helper();
        ASSERT_TRUE(opened) << opened.error().message;
        m_sockets = updater_test::unix_sockets();
    }

    // The CA file makes the helper accept the loopback service's certificate; the user agent is
    // checked against the recorded request at the end of the first test.
    RequestSettings settings() const {
        RequestSettings s;
        s.ca_file = s_cert.certificate.string();
        s.user_agent = "fetch-test/1.0";
        s.stall_timeout = std::chrono::seconds(20);
        return s;
    }

    std::string url(const std::string& path) const { return m_service->origin() + path; }

    // A child still running or ended but not yet reaped both count as left behind.
    void expect_nothing_left() {
        EXPECT_FALSE(updater_test::has_children());
        EXPECT_EQ(updater_test::unix_sockets(), m_sockets);
    }

    static inline std::unique_ptr<testsupport::TempDir> s_dir;
    static inline testsupport::CertificateFiles s_cert;
    std::unique_ptr<HttpsFixture> m_service;
    std::set<int> m_sockets;
};

TEST_F(HelperRequests, AnswersArriveWholeWithTheirProgress) {
    const std::string manifest = R"({"version": "1.4.0", "notes": "n"})";
    // 3 MiB and 17 bytes, that is 3145745: too long for one chunk, and the odd 17 bytes make a
    // last, partial chunk.
    const std::string package = patterned((3 << 20) + 17);
    m_service->set_route("/latest.json", HttpResponse::json(manifest));
    m_service->set_route("/pkg", HttpResponse::bytes(HttpBody(package)));
    HttpResponse streamed = HttpResponse::bytes(HttpBody(package));
    // A raw route; its case expects no Content-Length, so each progress call also gets no total.
    streamed.raw = true;
    m_service->set_route("/streamed", streamed);
    struct Case {
        std::string name;
        std::string path;
        // A reference into manifest or package, which outlive the loop.
        const std::string& body;
        std::optional<std::uint64_t> content_length;
        std::size_t least_chunks;
    } cases[] = {
        {"a manifest", "/latest.json", manifest, manifest.size(), 1},
        {"a package of many chunks", "/pkg", package, package.size(), 2},
        {"a package without Content-Length", "/streamed", package, std::nullopt, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> chunks;
        // The bound of 16 << 20 bytes (16777216) is far above the package, so no case breaks its
        // body on length.
        auto response = http_get(url(c.path), settings(), "application/json", 16 << 20,
                                 [&](std::size_t n, std::optional<std::uint64_t> total) {
                                     chunks.emplace_back(n, total);
                                 });
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->reason, "OK");
        EXPECT_EQ(response->content_length, c.content_length);
        EXPECT_FALSE(response->body_error) << response->body_error->message;
        // Compared with EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print megabytes
        // of body.
        EXPECT_TRUE(std::string(response->body.begin(), response->body.end()) == c.body);
        std::size_t received = 0;
        for (const auto& [n, total] : chunks) {
            received += n;
            // Every progress call carries the same total as the response's content_length.
            EXPECT_EQ(total, c.content_length);
        }
        EXPECT_EQ(received, c.body.size());
        // At least two chunks for the package shows the body was passed on in pieces and not only
        // at the end.
        EXPECT_GE(chunks.size(), c.least_chunks);
        expect_nothing_left();
    }
    // The request was recorded by the service; its Accept header is the content type given to
    // http_get.
    auto manifest_request = m_service->wait_for_path("/latest.json", std::chrono::seconds(1));
    ASSERT_TRUE(manifest_request);
    EXPECT_EQ(manifest_request->header("Accept"), "application/json");
    EXPECT_EQ(manifest_request->header("User-Agent"), "fetch-test/1.0");
}

TEST_F(HelperRequests, AnotherStatusIsAnAnswerAndNoConnectionIsNone) {
    // A 404 is an answer: a successful result with the status, an empty body and no body error.
    auto missing = http_get(url("/missing"), settings(), "application/json", 1 << 20);
    ASSERT_TRUE(missing) << missing.error().message;
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->reason, "Not Found");
    EXPECT_TRUE(missing->body.empty());
    EXPECT_FALSE(missing->body_error);
    expect_nothing_left();

    // A port nothing listens on, so the connection is refused and the request fails before any
    // status.
    auto closed = testsupport::ClosedPort::create();
    ASSERT_TRUE(closed) << closed.error().message;
    const std::string nowhere = "https://localhost:" + std::to_string(closed->port()) + "/x";
    auto refused = http_get(nowhere, settings(), "application/json", 1 << 20);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(
        refused.error().message.starts_with("error sending request for url (" + nowhere + "): "))
        << refused.error().message;
    expect_nothing_left();
}

TEST_F(HelperRequests, AHelperKilledInTheMiddleOfABodyBreaksTheBody) {
    // A body that keeps coming for far longer than the test runs, unless the client goes.
    HttpResponse endless = HttpResponse::bytes(HttpBody("start"));
    endless.raw = true;
    endless.repeat = std::string(1024, 'x');
    endless.repeat_every = std::chrono::milliseconds(20);
    endless.repeat_bytes = std::size_t{1} << 30;
    m_service->set_route("/endless", endless);
    // Counts successful kills; after the first, the callback returns at once, so at most one round
    // of SIGKILL is sent.
    int killed = 0;
    // The bound of 1 << 30 is as long as the endless body, so the body can only break through the
    // kill.
    auto response = http_get(url("/endless"), settings(), "application/octet-stream", 1 << 30,
                             [&](std::size_t, std::optional<std::uint64_t>) {
                                 if (killed > 0)
                                     return;
                                 for (pid_t child : updater_test::children())
                                     killed += kill(child, SIGKILL) == 0;
                             });
    // Exactly one child was there at the first chunk: the helper of this request.
    EXPECT_EQ(killed, 1);
    // The status had arrived before the kill, so the request still succeeds and the helper's end
    // shows as a body error.
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 200);
    ASSERT_TRUE(response->body_error);
    EXPECT_EQ(response->body_error->message,
              "error reading the response body from " + url("/endless") +
                  ": the HTTP helper ended without an answer (killed by signal 9)");
    expect_nothing_left();
}

// The helper run by hand, the way a request starts it: its own socket as standard input and
// output.
struct HandRun {
    // -1 when the spawn failed, and again once wait() has reaped the helper.
    pid_t pid = -1;
    // This test's end of the pair; -1 when socketpair failed.
    int socket = -1;

    // Both ends are made close-on-exec; dup2 in the child clears that flag on descriptors 0 and 1,
    // so the helper keeps only its end on standard input and output.
    explicit HandRun(std::vector<std::string> args) {
        int pair[2];
        // pid stays -1, which the tests catch with ASSERT_GT(run.pid, 0).
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
        // The helper beside this test's executable, found through /proc/self/exe.
        const std::string helper =
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "brivan-fetch")
                .string();
        // The helper's path becomes argv[0], ahead of the given arguments.
        args.insert(args.begin(), helper);
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // On failure posix_spawn leaves pid unspecified, so it is set to -1 here.
        if (posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // With this copy closed the helper holds the only other end, so reads on `socket` see the
        // end of input once the helper has gone.
        close(pair[1]);
        socket = pair[0];
    }
    ~HandRun() {
        // Only a helper not yet reaped by wait() is killed and reaped here, so no child outlives
        // the test.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(socket);
    }
    // The exit status; -1 when it did not exit normally.
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        // The helper is reaped, so the destructor must not kill or wait for it again.
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(HelperRequests, TheHelperRefusesAnotherParentAndAnotherVersion) {
    {
        SCOPED_TRACE("started by another process than its parent");
        // Pid 1 is not this test, the helper's real parent, and the helper exits with status 2
        // before reading anything.
        HandRun run({"--parent", "1"});
        ASSERT_GT(run.pid, 0);
        EXPECT_EQ(run.wait(), 2);
    }
    {
        SCOPED_TRACE("a request of another protocol version");
        // This test's own pid, so the parent check passes and the helper goes on to read the
        // request.
        HandRun run({"--parent", std::to_string(getpid())});
        ASSERT_GT(run.pid, 0);
        auto request = fetch::encode_request({.url = url("/latest.json")});
        request[fetch::kRequestMagic.size()] = 99;  // the version's low byte
        ASSERT_TRUE(fetch::write_all(run.socket, request));
        // The outer result fails on a broken read; the inner optional is empty when the input
        // ended without a frame.
        auto frame = fetch::read_frame(run.socket);
        ASSERT_TRUE(frame) << frame.error().text;
        ASSERT_TRUE(*frame);
        ASSERT_EQ((*frame)->type, fetch::FrameType::failure);
        auto failure = fetch::decode_failure((*frame)->payload);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->text,
                  "the HTTP helper speaks protocol version 1 and was sent a request of version "
                  "99: the program and its helper come from different builds");
        // Both refusals end with exit status 2.
        EXPECT_EQ(run.wait(), 2);
    }
    // Neither request went out.
    EXPECT_TRUE(m_service->requests().empty());
}

// The state letter of `pid` ("S" sleeping, "Z" zombie, ...); empty once it is gone.
std::string state_of(pid_t pid) {
    // The stat file reads as "pid (name) state ...", for example "1234 (brivan-fetch) S 1 ...".
    // The last ')' is used because the name itself may hold spaces or parentheses, and the state
    // is two characters past it.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    // A missing file reads as empty, so rfind finds nothing and the result is "".
    return close == std::string::npos ? "" : stat.substr(close + 2, 1);
}

// Gone, or a zombie that its new parent has not reaped yet.
bool ended(pid_t pid) {
    const std::string state = state_of(pid);
    // A zombie has already ended; it only waits for whichever process inherited it to reap it.
    return state.empty() || state == "Z";
}

// A program killed while its helper waits for the request: the helper ends too, although the
// socket's other end is still open (here, held by this test).
TEST_F(HelperRequests, TheHelperEndsWhenItsParentIsKilled) {
    int pair[2];
    // The test keeps pair[0] open to the end, so the helper never sees its socket close.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int out[2];
    // Carries the pid the shell prints back to this test.
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    // A shell stands in for the program: it starts the helper with the socket (moved aside
    // first, as a shell gives a command started in the background /dev/null as its input) and
    // tells its pid.
    const std::string helper =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "brivan-fetch").string();
    std::vector<std::string> args = {
        "sh", "-c", "exec 3<&0; \"$0\" --parent $$ <&3 >&3 3<&- & echo $!; wait", helper};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t shell = -1;
    // posix_spawnp looks sh up on PATH.
    ASSERT_EQ(posix_spawnp(&shell, "sh", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    // Only the shell and the helper hold the write end of `out` now, so the read below sees what
    // echo writes.
    close(out[1]);
    char digits[32] = {};
    // At most 31 characters, so the zeroed array keeps digits terminated.
    ASSERT_GT(read(out[0], digits, sizeof digits - 1), 0);
    close(out[0]);
    // atoi stops at the newline that echo adds.
    const pid_t started = static_cast<pid_t>(std::atoi(digits));
    ASSERT_GT(started, 0);
    // Asleep in the helper's program: past its start, waiting for the request.
    const auto program = std::filesystem::canonical(helper);
    // The pid may still run the forked shell for a moment; only once its executable is the helper
    // and it sleeps is it waiting for the request.
    EXPECT_TRUE(testsupport::wait_until(
        [&] {
            std::error_code error;
            const auto exe =
                std::filesystem::read_symlink("/proc/" + std::to_string(started) + "/exe", error);
            // The /proc link names the resolved file, hence the canonical path it is compared
            // with.
            return !error && exe == program && state_of(started) == "S";
        },
        std::chrono::seconds(10)));

    // Only the parent goes; the socket stays open, so the helper can only end because it notices
    // its parent is gone.
    kill(shell, SIGKILL);
    waitpid(shell, nullptr, 0);
    EXPECT_TRUE(testsupport::wait_until([&] { return ended(started); }, std::chrono::seconds(10)))
        << "the helper outlived its parent";
    // A helper that outlived its parent is killed here, so it does not stay after the test.
    if (!ended(started))
        kill(started, SIGKILL);
    // Closed only now, so the socket's end cannot be what made the helper stop.
    close(pair[0]);
}

}  // namespace
