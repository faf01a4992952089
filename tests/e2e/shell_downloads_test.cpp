// The site's downloads in the real program: saved in the user's Downloads folder under a
// free name, with a notification when each ends.
#include <gtest/gtest.h>

#include <fstream>

#include "support/e2e_test.hpp"
#include "support/files.hpp"
#include "support/notification_server_double.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

using nlohmann::json;

// A page that starts one download of `path` each time the test asks by reloading it.
std::string downloading_page(const std::string& path) {
    return "<!doctype html><html><body><script>" + HttpsFixture::report_script() +
           "\nwindow.addEventListener('load', () => {\n"
           "  const link = document.createElement('a');\n"
           "  link.href = '" +
           path +
           "';\n"
           "  link.download = '';\n"
           "  document.body.appendChild(link);\n"
           "  link.click();\n"
           "  report({event: 'clicked'});\n"
           "});\n</script></body></html>";
}

class ShellDownloadsTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_TRUE(m_notifications = start_notification_server());
        std::filesystem::create_directories(m_home.path() / ".config");
        std::ofstream(m_home.path() / ".config" / "user-dirs.dirs")
            << "# written by the test\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
        std::filesystem::create_directories(downloads());
        HttpResponse file =
            HttpResponse::bytes(HttpBody(std::string("%PDF-1.4 test")), "application/pdf");
        file.headers.push_back({"Content-Disposition", "attachment; filename=\"report.pdf\""});
        fixture().set_route("/files/report", file);
        fixture().set_route("/", HttpResponse::html(downloading_page("/files/report")));
    }

    std::filesystem::path downloads() const { return m_home.path() / "Downloads"; }

    ProgramRun* start_in_home() {
        ProgramOptions options;
        options.home = m_home.path();
        return start(options);
    }

    NotificationServerDouble* m_notifications = nullptr;
    TempDir m_home{"brivan-downloads-home"};
};

TEST_F(ShellDownloadsTest, ADownloadLandsInDownloadsUnderAFreeName) {
    // A file of that name is there already: it is kept, and the new one is numbered (the web
    // view layer's own numbering, which the shell keeps since that name is free).
    std::ofstream(downloads() / "report.pdf") << "mine";
    ASSERT_NE(start_in_home(), nullptr);

    auto done = m_notifications->wait_for_call(
        [](const NotifyCall& c) { return c.summary == "Downloaded"; }, kStartTimeout);
    ASSERT_TRUE(done) << "no notification for the finished download";
    EXPECT_EQ(done->body, "report (1).pdf is in your Downloads folder.");
    EXPECT_EQ(read_file(downloads() / "report.pdf"), "mine");
    EXPECT_TRUE(wait_until(
        [&] { return read_file(downloads() / "report (1).pdf") == "%PDF-1.4 test"; }, 10s));
}

TEST_F(ShellDownloadsTest, WithoutADownloadsFolderNothingIsSaved) {
    std::filesystem::remove(m_home.path() / ".config" / "user-dirs.dirs");
    ASSERT_NE(start_in_home(), nullptr);
    ASSERT_TRUE(fixture().wait_for_report(
        [](const json& r) { return r.value("event", "") == "clicked"; }, kStartTimeout));
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(m_notifications->calls().empty());
    EXPECT_FALSE(std::filesystem::exists(m_home.path() / "report.pdf"));
    EXPECT_FALSE(std::filesystem::exists(downloads() / "report.pdf"));
}

}  // namespace
}  // namespace testsupport
