// The page bridge through the real program: the service's start page calls invoke in the
// window "main" and reports what each call gave.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e_test.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

constexpr const char* kCallingPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Bridge page</title></head>
<body>
<script>
@REPORT@
const bridge = window.__DESKTOP_BRIDGE__;
const settle = (p) => p.then((value) => ({ resolved: value }), (error) => ({ rejected: error }));
const wrongKey = () => {
  const request = fetch('ipc://localhost/update_status', { method: 'POST', body: '{}', headers: {
    'Content-Type': 'application/json', 'desktop-invoke-key': 'wrongwrongwrongwrong',
    'desktop-callback': '1', 'desktop-error': '2' } });
  const timeout = new Promise((resolve) => setTimeout(() => resolve('pending'), 5000));
  return Promise.race([request.then(() => 'answered', () => 'failed'), timeout]);
};
window.addEventListener('load', async () => {
  const results = {
    flag: window.__DESKTOP_APP__ === true,
    metadata: bridge.metadata,
    status: await settle(bridge.invoke('update_status')),
    unread: await settle(bridge.invoke('set_unread', { count: 3 })),
    badArgs: await settle(bridge.invoke('set_unread', { count: -1 })),
    plugin: await settle(bridge.invoke('plugin:notification|notify', { title: 'x' })),
    exit: await settle(bridge.invoke('plugin:process|exit', { code: 0 })),
    unknown: await settle(bridge.invoke('no_such_command')),
    wrongKey: await wrongKey(),
  };
  report({ event: 'bridge', results });
});
</script>
</body></html>)";

class BridgeProgramTest : public E2eTest {};

TEST_F(BridgeProgramTest, TheServicePageCallsExactlyTheGrantedCommands) {
    std::string page = kCallingPage;
    const std::string marker = "@REPORT@";
    page.replace(page.find(marker), marker.size(), HttpsFixture::report_script());
    fixture().set_route(HttpsFixture::kStartPath, HttpResponse::html(page));

    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);
    auto report = fixture().wait_for_report(
        [](const nlohmann::json& r) { return r.is_object() && r.value("event", "") == "bridge"; },
        kStartTimeout);
    ASSERT_TRUE(report) << "the page never reported; stderr: " << run->standard_error();
    const nlohmann::json& results = (*report)["results"];

    EXPECT_EQ(results["flag"], true);
    EXPECT_EQ(results["metadata"], nlohmann::json::parse(R"({"currentWindow": {"label": "main"},
                                                             "currentWebview": {"label": "main"}})"));
    ASSERT_TRUE(results["status"].contains("resolved")) << results["status"];
    EXPECT_EQ(results["status"]["resolved"]["ready"], nullptr);
    EXPECT_EQ(results["unread"], nlohmann::json::parse(R"({"resolved": null})"));
    ASSERT_TRUE(results["badArgs"].contains("rejected")) << results["badArgs"];
    EXPECT_TRUE(results["badArgs"]["rejected"].get<std::string>().starts_with(
        "invalid args `count` for command `set_unread`: "))
        << results["badArgs"];
    EXPECT_EQ(results["plugin"],
              nlohmann::json::parse(
                  R"({"rejected": "Command plugin:notification|notify not allowed by ACL"})"));
    EXPECT_EQ(
        results["exit"],
        nlohmann::json::parse(R"({"rejected": "Command plugin:process|exit not allowed by ACL"})"));
    EXPECT_EQ(
        results["unknown"],
        nlohmann::json::parse(R"({"rejected": "Command no_such_command not allowed by ACL"})"));
    // A wrong key gets no response: the request is finished as a failed load, so that the
    // engine frees it and its body.
    EXPECT_EQ(results["wrongKey"], "failed");

    EXPECT_TRUE(run->running()) << "the refused exit did not end the program";
    const std::string output = run->standard_output() + run->standard_error();
    EXPECT_EQ(output.find("wrongwrongwrongwrong"), std::string::npos) << output;
}

}  // namespace
}  // namespace testsupport
