// The main web view's policies in the real program and engine: capture for the service's
// page alone, and a new-window link that opens the same in an inner frame as in the top one.
//
// Capture comes from the engine's stand-in devices, which the test configuration switches on:
// the test machine has no camera or microphone, and without devices the engine refuses a
// request before asking anyone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "support/e2e_test.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Once loaded, asks for the microphone and camera together; on a click (screen capture
// needs the user's gesture) for the screen. Reports each outcome, then goes on to `next`
// when one is given.
std::string capturing_page(const std::string& next) {
    return "<!doctype html><html><body style=\"margin:0;height:100vh\"><script>" +
           HttpsFixture::report_script() +
           "\nasync function capture(kind, ask) {\n"
           "  let outcome;\n"
           "  try {\n"
           "    const stream = await ask();\n"
           "    outcome = 'granted ' + stream.getTracks().length;\n"
           "    stream.getTracks().forEach((track) => track.stop());\n"
           "  } catch (error) {\n"
           "    outcome = error.name;\n"
           "  }\n"
           "  await report({event: 'capture', kind, origin: location.origin, outcome});\n"
           "}\n"
           "window.addEventListener('load', async () => {\n"
           "  await capture('user', () => navigator.mediaDevices.getUserMedia("
           "{audio: true, video: true}));\n"
           "  document.body.addEventListener('click', async () => {\n"
           "    await capture('display', () => navigator.mediaDevices.getDisplayMedia("
           "{video: true}));\n"
           "    const next = '" +
           next +
           "';\n"
           "    if (next) location.href = next;\n"
           "  }, {once: true});\n"
           "});\n</script></body></html>";
}

class ShellWebPoliciesTest : public E2eTest {
protected:
    // A user's click in the middle of the window: a click from a script would not count as
    // the user's gesture.
    static void click(XWindowId window) {
        const std::string command =
            "xdotool mousemove --window " + std::to_string(window) + " 200 200 click 1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
};

TEST_F(ShellWebPoliciesTest, CaptureIsGrantedToTheServicePageAlone) {
    // A second fixture service on another port is another origin, as a linked site would be.
    HttpsFixtureOptions options;
    options.port = 0;
    auto other = HttpsFixture::create(options);
    ASSERT_TRUE(other) << other.error().message;
    (*other)->set_route("/", HttpResponse::html(capturing_page("")));
    fixture().set_route("/", HttpResponse::html(capturing_page((*other)->origin() + "/")));
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);
    auto window = wait_for_main_window(*run);
    ASSERT_TRUE(window);

    struct Step {
        HttpsFixture& server;
        std::string expected_user, expected_display;
    };
    const Step steps[] = {{fixture(), "granted 2", "granted 1"},
                          {**other, "NotAllowedError", "NotAllowedError"}};
    for (const auto& step : steps) {
        auto outcome = [&](const std::string& kind) -> std::string {
            auto found = step.server.wait_for_report(
                [&](const json& r) {
                    return r.value("event", "") == "capture" && r.value("kind", "") == kind;
                },
                kStartTimeout);
            return found ? found->value("origin", "") + " " + found->value("outcome", "")
                         : "no report";
        };
        const std::string origin = step.server.origin();
        EXPECT_EQ(outcome("user"), origin + " " + step.expected_user);
        click(*window);
        EXPECT_EQ(outcome("display"), origin + " " + step.expected_display);
    }
}

// A page whose target="_blank" link, covering the whole view, sits in the top frame or in an
// inner frame. A click on it is followed by a mailto: navigation, which always reaches the
// desktop's handler: what the handler saw before that address came from the link.
std::string clicking_page(bool in_frame) {
    const std::string link =
        R"(<style>body{margin:0}a{display:block;width:100vw;height:100vh}</style>)"
        R"(<a id="link" href="https://example.com/linked" target="_blank">link</a>)";
    const std::string frame =
        R"(<iframe id="frame" style="border:0;width:100vw;height:100vh;display:block"></iframe>)";
    return "<!doctype html><html><body style=\"margin:0\">" + (in_frame ? frame : link) +
           "<script>" + HttpsFixture::report_script() +
           "\nwindow.addEventListener('load', async () => {\n"
           "  let doc = document;\n"
           "  const frame = document.getElementById('frame');\n"
           "  if (frame) {\n"
           "    await new Promise((done) => { frame.onload = done; frame.srcdoc = " +
           json(link).dump() +
           "; });\n"
           "    doc = frame.contentDocument;\n"
           "  }\n"
           "  doc.addEventListener('click', () => setTimeout(() => {\n"
           "    location.href = 'mailto:ann@example.com';\n"
           "  }, 1500));\n"
           "  report({event: 'ready'});\n"
           "});\n</script></body></html>";
}

TEST_F(ShellWebPoliciesTest, ANewWindowLinkOpensTheSameInEveryFrame) {
    TempDir dir("brivan-policies");
    fs::create_directory(dir / "bin");
    // A desktop handler that adds one line of its arguments per call.
    {
        std::ofstream script(dir / "bin" / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (dir / "calls").string() << "'\n";
    }
    ::chmod((dir / "bin" / "xdg-open").c_str(), 0755);
    const char* system_path = std::getenv("PATH");
    const std::string path = (dir / "bin").string() + ":" + (system_path ? system_path : "");

    for (bool in_frame : {false, true}) {
        fs::remove(dir / "calls");
        fixture().set_route("/", HttpResponse::html(clicking_page(in_frame)));
        ProgramOptions options;
        options.env = {{"PATH", path}};
        ProgramRun* run = start(options);
        ASSERT_NE(run, nullptr);
        auto window = wait_for_main_window(*run);
        ASSERT_TRUE(window);
        ASSERT_TRUE(fixture().wait_for_report(
            [](const json& r) { return r.value("event", "") == "ready"; }, kStartTimeout));
        // A scripted click would not be let open a window at all.
        click(*window);
        ASSERT_TRUE(wait_until(
            [&] {
                return read_file(dir / "calls").value_or("").find("mailto:") != std::string::npos;
            },
            kStartTimeout))
            << "the mailto: address never reached the handler";
        // The opener's page command is granted to no page, so the link opens nothing.
        EXPECT_EQ(read_file(dir / "calls"), "mailto:ann@example.com\n")
            << (in_frame ? "inner frame" : "top frame");
        run->terminate();
    }
}

}  // namespace
}  // namespace testsupport
