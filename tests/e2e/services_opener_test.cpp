// The system opener in the real program: a mailto: navigation of the page is handed to the
// desktop's handler (a recording xdg-open on PATH) as one argument.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace testsupport
