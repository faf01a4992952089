// The system opener in the real program: a mailto: navigation of the page is handed to the
// desktop's handler (a recording xdg-open on PATH) as one argument; another site's page
// starts it only on the user's click.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <algorithm>
#include <sstream>

#include "support/e2e_test.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_settings.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMailto = "mailto:ann@example.com?subject=Hello%20there&body=a;b";

std::string navigating_page(const std::string& target) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Opener</title></head>"
           "<body><script>\n" +
           HttpsFixture::report_script() +
           "\nwindow.addEventListener('load', async () => {\n"
           "  await report({event: 'load', href: location.href});\n"
           "  location.href = '" +
           target +
           "';\n"
           "  setTimeout(() => report({event: 'still here', href: location.href}), 1000);\n"
           "});\n"
           "</script></body></html>";
}

class OpenerTest : public E2eTest {
protected:
    // A handler double that writes its arguments, NUL-terminated, and then a "done" file.
    void add_handler(const std::string& name) {
        auto path = m_bin / name;
        std::ofstream script(path);
        script << "#!/bin/sh\n"
               << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << (m_dir / name).string()
               << ".args'\n"
               << "/usr/bin/touch '" << (m_dir / name).string() << ".done'\n";
        script.close();
        ::chmod(path.c_str(), 0755);
    }

    // A handler double that adds one line of its arguments per call to "calls".
    void add_counting_handler(const std::string& name) {
        auto path = m_bin / name;
        std::ofstream script(path);
        script << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (m_dir / "calls").string() << "'\n";
        script.close();
        ::chmod(path.c_str(), 0755);
    }

    // The lines of "calls", sorted: the handlers run side by side.
    std::vector<std::string> calls() {
        std::istringstream all(read_file(m_dir / "calls").value_or(""));
        std::vector<std::string> lines;
        for (std::string line; std::getline(all, line);)
            lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    std::vector<std::string> recorded_args(const std::string& name) {
        std::vector<std::string> args;
        std::string all = read_file(m_dir / (name + ".args")).value_or("");
        std::size_t start = 0;
        for (std::size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
            args.push_back(all.substr(start, end - start));
        return args;
    }

    ProgramRun* start_with_path(const std::string& path) {
        fixture().set_route(HttpsFixture::kStartPath, HttpResponse::html(navigating_page(kMailto)));
        ProgramOptions options;
        options.env = {{"PATH", path}};
        return start(options);
    }

    TempDir m_dir{"brivan-opener"};
    std::filesystem::path m_bin = [this] {
        std::filesystem::create_directory(m_dir / "bin");
        return m_dir / "bin";
    }();
};

TEST_F(OpenerTest, AMailtoLinkReachesXdgOpenAsOneArgument) {
    add_handler("xdg-open");
    add_handler("gio");
    const char* system_path = std::getenv("PATH");
    ProgramRun* run =
        start_with_path(m_bin.string() + ":" + (system_path ? system_path : "/usr/bin:/bin"));
    ASSERT_NE(run, nullptr);

    ASSERT_TRUE(
        wait_until([&] { return std::filesystem::exists(m_dir / "xdg-open.done"); }, kStartTimeout))
        << "xdg-open was never started";
    EXPECT_EQ(recorded_args("xdg-open"), std::vector<std::string>{kMailto});
    EXPECT_FALSE(std::filesystem::exists(m_dir / "gio.done")) << "only the first handler runs";
    // The page itself stays where it was.
    auto still = fixture().wait_for_report(
        [](const nlohmann::json& report) { return report.value("event", "") == "still here"; },
        30s);
    ASSERT_TRUE(still);
    EXPECT_EQ((*still)["href"], test_origin() + "/?source=app");
}

TEST_F(OpenerTest, WithNoHandlerProgramNothingStartsAndTheProgramGoesOn) {
    ProgramRun* run = start_with_path(m_bin.string());
    ASSERT_NE(run, nullptr);
    auto still = fixture().wait_for_report(
        [](const nlohmann::json& report) { return report.value("event", "") == "still here"; },
        kStartTimeout);
    ASSERT_TRUE(still) << "the page went away";
    EXPECT_TRUE(run->running());
}

// The service's page holds one mailto: link over the whole window, and goes on to a page of
// another site once it is clicked. That page asks for mailto: and tel: in every way a script
// can, a hundred of them in inner frames; then, when the user clicks it, a hundred more. After
// each round it loads a frame of its own as a mark that the engine has dealt with all of
// them. At the end it goes back to the service, whose page hands over one last address by
// script, as the service may. The user's click on the other site starts one handler, not a
// hundred.
TEST_F(OpenerTest, AnotherSitesPageStartsNoHandlerWhileTheUsersClickDoes) {
    add_counting_handler("xdg-open");
    HttpsFixtureOptions options;
    options.port = 0;
    auto other = HttpsFixture::create(options);
    ASSERT_TRUE(other) << other.error().message;
    const std::string clicked = "mailto:ann@example.com?subject=clicked";
    const std::string last = "mailto:last@example.com";
    const std::string gesture = "mailto:gesture@evil.test";

    fixture().set_route(
        HttpsFixture::kStartPath,
        HttpResponse::html(
            "<!doctype html><html><body style=\"margin:0\">"
            "<a id=\"link\" style=\"display:block;width:100vw;height:100vh\" href=\"" +
            clicked + "\">write</a><script>" + HttpsFixture::report_script() +
            "\ndocument.getElementById('link').addEventListener('click', () =>\n"
            "  setTimeout(() => { location.href = '" +
            (*other)->origin() +
            "/'; }, 500));\n"
            "window.addEventListener('load', () => report({event: 'ready'}));\n"
            "</script></body></html>"));
    (*other)->set_route("/mark", HttpResponse::html("<!doctype html><p>mark</p>"));
    // Unseen frames for every address of `addresses`, `count` times (the user's click is
    // meant for the page, not for them), then the mark, then `then`.
    const std::string script =
        "function ask(addresses, count, then) {\n"
        "  for (let i = 0; i < count; ++i) {\n"
        "    for (const address of addresses) {\n"
        "      const frame = document.createElement('iframe');\n"
        "      frame.style.display = 'none';\n"
        "      frame.src = address;\n"
        "      document.body.appendChild(frame);\n"
        "    }\n"
        "  }\n"
        "  const mark = document.createElement('iframe');\n"
        "  mark.style.display = 'none';\n"
        "  mark.onload = then;\n"
        "  mark.src = '/mark?' + Math.random();\n"
        "  document.body.appendChild(mark);\n"
        "}\n"
        "window.addEventListener('load', () => {\n"
        "  location.href = 'mailto:top@evil.test?subject=s&body=b';\n"
        "  window.open('tel:+15550100');\n"
        "  ask(['mailto:frame@evil.test?attach=/etc/passwd', 'tel:+15550101'], 50,\n"
        "      () => report({event: 'ready'}));\n"
        "  document.body.addEventListener('click', () => {\n"
        "    location.href = '" +
        gesture +
        "';\n"
        "    window.open('" +
        gesture +
        "');\n"
        "    ask(['" +
        gesture + "'], 100, () => { location.href = '" + test_origin() +
        "/last'; });\n"
        "  });\n"
        "});\n";
    (*other)->set_route(
        "/", HttpResponse::html("<!doctype html><html><body style=\"margin:0;height:100vh\">"
                                "<script>" +
                                HttpsFixture::report_script() + "\n" + script +
                                "</script></body></html>"));
    fixture().set_route("/last", HttpResponse::html("<!doctype html><script>location.href = '" +
                                                    last + "';</script>"));

    const char* system_path = std::getenv("PATH");
    ProgramOptions program;
    program.env = {{"PATH", m_bin.string() + ":" + (system_path ? system_path : "/usr/bin:/bin")}};
    ProgramRun* run = start(program);
    ASSERT_NE(run, nullptr);
    auto window = wait_for_main_window(*run);
    ASSERT_TRUE(window);
    ASSERT_TRUE(fixture().wait_for_report(
        [](const nlohmann::json& r) { return r.value("event", "") == "ready"; }, kStartTimeout));
    // The user's click: one from a script would carry no gesture.
    const std::string click =
        "xdotool mousemove --window " + std::to_string(*window) + " 200 200 click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);

    ASSERT_TRUE((*other)->wait_for_report(
        [](const nlohmann::json& r) { return r.value("event", "") == "ready"; }, kStartTimeout));
    ASSERT_EQ(std::system(click.c_str()), 0);

    ASSERT_TRUE(wait_until(
        [&] {
            const auto lines = calls();
            return std::ranges::find(lines, last) != lines.end();
        },
        kStartTimeout))
        << "the service's last address never reached the handler";
    EXPECT_EQ(calls(), (std::vector<std::string>{clicked, gesture, last}));
}

}  // namespace
}  // namespace testsupport
