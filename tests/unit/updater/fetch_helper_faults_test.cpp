// The program's side of the HTTP helper against a helper that misbehaves: this test program's
// folder holds a stand-in "brivan-fetch" (fake_fetch_helper.cpp) that the lookup finds as it
// finds the real one. Whatever the helper sends, a request ends with a clear failure, or a
// broken body once the status has come; never a crash or a hang, and it leaves no child and
// no descriptor behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "helper_processes.hpp"
#include "updater/fetch_helper.hpp"
#include "updater/http.hpp"

namespace {

using namespace platform::updater;

const std::string kOrigin = "https://localhost:1";

class HelperFaults : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_fetch_helper();
        ASSERT_TRUE(opened) << opened.error().message;
        m_sockets = updater_test::unix_sockets();
    }

    // Nothing of the request is left once it has returned.
    void expect_nothing_left() {
        EXPECT_FALSE(updater_test::has_children());
        EXPECT_EQ(updater_test::unix_sockets(), m_sockets);
    }

    platform::Result<HttpResponse> get(const std::string& way, std::uint64_t bound = 1 << 20) {
        return http_get(kOrigin + "/" + way, RequestSettings{}, "application/json", bound);
    }

    std::set<int> m_sockets;
};

TEST_F(HelperFaults, EachBrokenHelperGivesAClearFailureOrABrokenBody) {
    const std::string sent = "error sending request for url (" + kOrigin + "/";
    const std::string read = "error reading the response body from " + kOrigin + "/";
    struct Case {
        std::string way;
        // The failure's text; or, when `status` is set, the broken body's.
        std::string text;
        std::optional<long> status;
    } cases[] = {
        {"garbage", sent + "garbage): the HTTP helper sent a frame of unknown type 116", {}},
        {"oversized-chunk",
         read + "oversized-chunk: the HTTP helper sent a frame of 4294967280 bytes, over the "
                "bound of 4194304",
         200},
        {"oversized-text",
         sent + "oversized-text): the HTTP helper sent a frame of 1048576 bytes, over the bound "
                "of 65541",
         {}},
        {"exit-before-head",
         sent + "exit-before-head): the HTTP helper ended without an answer (exit status 3)",
         {}},
        {"exit-inside-body",
         read + "exit-inside-body: the HTTP helper ended without an answer (exit status 0)", 200},
        {"cut-short",
         read + "cut-short: the HTTP helper's answer broke off (the input ended inside a frame; "
                "exit status 0)",
         200},
        {"body-before-head",
         sent + "body-before-head): the HTTP helper sent a body before its head",
         {}},
        {"beyond-bound", read + "beyond-bound: the body is longer than the bound of 1048576 bytes",
         200},
        {"answer-unlike-head", read + "answer-unlike-head: the HTTP helper sent a malformed answer",
         200},
        {"failure-after-head",
         read + "failure-after-head: the HTTP helper sent a malformed failure", 200},
        {"failure", sent + "failure): Could not resolve hostname", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        auto response = get(c.way);
        if (c.status) {
            ASSERT_TRUE(response) << response.error().message;
            EXPECT_EQ(response->status, *c.status);
            ASSERT_TRUE(response->body_error);
            EXPECT_EQ(response->body_error->message, c.text);
        } else {
            ASSERT_FALSE(response) << "status " << response->status;
            EXPECT_EQ(response.error().message, c.text);
        }
        expect_nothing_left();
    }
}

// The helper gets its socket as standard input and output, this process's standard error and
// environment, and the file it was started from; none of this process's other descriptors,
// even those that would survive an exec.
TEST_F(HelperFaults, TheHelperInheritsItsSocketStandardErrorAndTheEnvironmentOnly) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const int file = open("/dev/null", O_RDONLY);
    ASSERT_GE(file, 0);
    setenv("BRIVAN_TEST_INHERITED", "yes", 1);

    auto reported = get("inherited");
    ASSERT_FALSE(reported);
    std::map<std::string, std::string> seen;
    std::istringstream lines(reported.error().message);
    for (std::string line; std::getline(lines, line);)
        seen[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    // The descriptor that lists them is the fourth besides 0, 1, 2 and 3.
    std::erase_if(seen, [&](const auto& entry) {
        return entry.first != "env" && entry.second.starts_with("/proc/");
    });
    ASSERT_EQ(seen.size(), 5u) << reported.error().message;
    EXPECT_TRUE(seen["0"].starts_with("socket:")) << seen["0"];
    EXPECT_EQ(seen["1"], seen["0"]);
    char own_error[256] = {};
    const ssize_t length = readlink("/proc/self/fd/2", own_error, sizeof own_error - 1);
    ASSERT_GT(length, 0);
    EXPECT_EQ(seen["2"], own_error);
    EXPECT_TRUE(seen["3"].ends_with("/fake-helper/brivan-fetch")) << seen["3"];
    EXPECT_EQ(seen["env"], "yes");

    close(pipe_ends[0]);
    close(pipe_ends[1]);
    close(file);
    unsetenv("BRIVAN_TEST_INHERITED");
    expect_nothing_left();
}

}  // namespace
