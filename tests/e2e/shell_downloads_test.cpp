// The site's downloads in the real program: saved in the user's Downloads folder under a
// free name, with a notification when each ends; never over an entry that is there, never
// through a link, and never reported as saved when not all of it arrived; from another site's
// page only when the user asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "support/e2e_test.hpp"
#include "support/files.hpp"
#include "support/notification_server_double.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kPdf = "%PDF-1.4 test";

// A page that runs `script` once loaded; `script` may use report() and download(href, name),
// which clicks a link with the download attribute in this document.
std::string page_running(const std::string& script) {
    return "<!doctype html><html><body><script>" + HttpsFixture::report_script() +
           "\nfunction download(href, name) {\n"
           "  const link = document.createElement('a');\n"
           "  link.href = href;\n"
           "  link.download = name;\n"
           "  document.body.appendChild(link);\n"
           "  link.click();\n"
           "}\n"
           "window.addEventListener('load', async () => {\n" +
           script + "\n});\n</script></body></html>";
}

std::string downloading_page(const std::string& path) {
    return page_running("download('" + path + "', ''); report({event: 'clicked'});");
}

// Starts a download of a blob holding `text` under the suggested name `name`.
std::string blob_page(const std::string& text, const std::string& name) {
    return page_running("const blob = new Blob(['" + text +
                        "'], {type: 'application/octet-stream'});\n"
                        "download(URL.createObjectURL(blob), '" +
                        name + "'); report({event: 'clicked'});");
}

HttpResponse attachment(std::string body, const std::string& filename) {
    HttpResponse file = HttpResponse::bytes(HttpBody(std::move(body)), "application/pdf");
    file.headers.push_back({"Content-Disposition", "attachment; filename=\"" + filename + "\""});
    return file;
}

// Every entry of a folder with what it holds: a link's target, or a file's bytes.
std::map<std::string, std::string> entries(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (entry.is_symlink())
            found[name] = "link to " + fs::read_symlink(entry.path()).string();
        else
            found[name] = read_file(entry.path()).value_or("<unreadable>");
    }
    return found;
}

class ShellDownloadsTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_TRUE(m_notifications = start_notification_server());
        fs::create_directories(m_home.path() / ".config");
        std::ofstream(m_home.path() / ".config" / "user-dirs.dirs")
            << "# written by the test\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
        fs::create_directories(downloads());
        fixture().set_route("/files/report", attachment(kPdf, "report.pdf"));
        fixture().set_route("/", HttpResponse::html(downloading_page("/files/report")));
    }

    fs::path downloads() const { return m_home.path() / "Downloads"; }

    ProgramRun* start_in_home() {
        ProgramOptions options;
        options.home = m_home.path();
        return start(options);
    }

    // The next notification about an ended download.
    std::optional<NotifyCall> wait_for_end() {
        std::optional<NotifyCall> found;
        wait_until(
            [&] {
                auto calls = m_notifications->calls();
                while (m_seen < calls.size()) {
                    const NotifyCall& call = calls[m_seen++];
                    if (call.summary == "Downloaded" || call.summary == "Download failed") {
                        found = call;
                        return true;
                    }
                }
                return false;
            },
            kStartTimeout);
        return found;
    }

    // The file a "Downloaded" notification names.
    static std::string named_file(const NotifyCall& call) {
        const std::string tail = " is in your Downloads folder.";
        if (call.summary != "Downloaded" || !call.body.ends_with(tail))
            return {};
        return call.body.substr(0, call.body.size() - tail.size());
    }

    NotificationServerDouble* m_notifications = nullptr;
    TempDir m_home{"brivan-downloads-home"};
    std::size_t m_seen = 0;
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
    EXPECT_TRUE(wait_until([&] { return read_file(downloads() / "report (1).pdf") == kPdf; }, 10s));
}

// A download's name is text in the notification too: escaped for a server that reads markup
// in a body, so that the name shows as it is on disk. (The engine itself writes "<" and ">"
// of a suggested name as "_".)
TEST_F(ShellDownloadsTest, ANameWithMarkupIsShownAsText) {
    const std::string name = "fish & chips.pdf";
    ASSERT_TRUE(m_notifications = start_notification_server({"body", "body-markup"}));
    fixture().set_route("/files/report", attachment(kPdf, name));
    ASSERT_NE(start_in_home(), nullptr);
    auto end = wait_for_end();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->summary, "Downloaded");
    EXPECT_EQ(end->body, "fish &amp; chips.pdf is in your Downloads folder.");
    EXPECT_EQ(entries(downloads()), (std::map<std::string, std::string>{{name, kPdf}}));
}

// A page of another site, reached from the service's page, starts downloads by script in
// every way it can: a link with a download attribute and a blob, an inner frame, and a
// navigation to an attachment. Nothing of them is saved; the user's click on its link is.
TEST_F(ShellDownloadsTest, AnotherSitesPageSavesOnlyWhatTheUserClicks) {
    HttpsFixtureOptions options;
    options.port = 0;
    auto other = HttpsFixture::create(options);
    ASSERT_TRUE(other) << other.error().message;
    const std::string scripted[] = {"/files/link", "/files/frame", "/files/navigation"};
    for (const std::string& path : scripted)
        (*other)->set_route(path, attachment("scripted", path.substr(7) + ".pdf"));
    (*other)->set_route("/files/clicked", attachment(kPdf, "clicked.pdf"));
    (*other)->set_route(
        "/", HttpResponse::html(
                 "<!doctype html><html><body style=\"margin:0\">"
                 "<a style=\"display:block;width:100vw;height:100vh\" href=\"/files/clicked\" "
                 "download>save</a><script>" +
                 HttpsFixture::report_script() +
                 "\nfunction download(href, name) {\n"
                 "  const link = document.createElement('a');\n"
                 "  link.href = href;\n"
                 "  link.download = name;\n"
                 "  document.body.appendChild(link);\n"
                 "  link.click();\n"
                 "}\n"
                 // Apart in time: a navigation of the frame cancels the one it still weighs.
                 "const later = (ms) => new Promise((done) => setTimeout(done, ms));\n"
                 "window.addEventListener('load', async () => {\n"
                 "  download('/files/link', '');\n"
                 "  await later(300);\n"
                 "  download(URL.createObjectURL(new Blob(['blob'])), 'blob.txt');\n"
                 "  await later(300);\n"
                 "  const frame = document.createElement('iframe');\n"
                 "  frame.src = '/files/frame';\n"
                 "  document.body.appendChild(frame);\n"
                 "  await later(300);\n"
                 "  await report({event: 'ready'});\n"
                 "  location.href = '/files/navigation';\n"
                 "});\n</script></body></html>"));
    fixture().set_route("/", HttpResponse::html("<!doctype html><script>location.href = '" +
                                                (*other)->origin() + "/';</script>"));
    ProgramRun* run = start_in_home();
    ASSERT_NE(run, nullptr);
    auto window = wait_for_main_window(*run);
    ASSERT_TRUE(window);
    ASSERT_TRUE((*other)->wait_for_report(
        [](const json& r) { return r.value("event", "") == "ready"; }, kStartTimeout));
    // The frame and the navigation are asked for before their answers turn them into
    // downloads. The link with a download attribute starts as a download at once, and its
    // refusal may come before the engine sends the request, so only its attempt is certain
    // (the page reported it ready after making it).
    for (const std::string& path : {scripted[1], scripted[2]})
        ASSERT_TRUE((*other)->wait_for_path(path, kStartTimeout)) << path << " was never asked for";

    // The user's click: one from a script would carry no gesture.
    const std::string click =
        "xdotool mousemove --window " + std::to_string(*window) + " 200 200 click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    auto end = wait_for_end();
    ASSERT_TRUE(end) << "the clicked download never ended";
    EXPECT_EQ(named_file(*end), "clicked.pdf") << end->summary << ": " << end->body;
    EXPECT_EQ(entries(downloads()), (std::map<std::string, std::string>{{"clicked.pdf", kPdf}}));
}

TEST_F(ShellDownloadsTest, WithoutADownloadsFolderNothingIsSaved) {
    fs::remove(m_home.path() / ".config" / "user-dirs.dirs");
    ASSERT_NE(start_in_home(), nullptr);
    ASSERT_TRUE(fixture().wait_for_report(
        [](const json& r) { return r.value("event", "") == "clicked"; }, kStartTimeout));
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(m_notifications->calls().empty());
    EXPECT_FALSE(fs::exists(m_home.path() / "report.pdf"));
    EXPECT_FALSE(fs::exists(downloads() / "report.pdf"));
}

TEST_F(ShellDownloadsTest, DownloadsOfOneNameStartedTogetherEachGetAFileOfTheirOwn) {
    // Four frames each start a download of report.pdf at the same moment, round after round;
    // each answer is late, so the downloads of a round all choose their names before any
    // file exists. Each body is its own, so a file that holds another's bytes shows.
    constexpr int kFrames = 4, kRounds = 10;
    fixture().set_route("/files/report", [](const HttpRequest& request) {
        HttpResponse file = attachment("report " + request.query, "report.pdf");
        file.delay = 300ms;
        return file;
    });
    fixture().set_route("/frame", HttpResponse::html(page_running("")));
    fixture().set_route("/", HttpResponse::html(page_running(
                                 "const frames = [];\n"
                                 "for (let i = 0; i < " +
                                 std::to_string(kFrames) +
                                 "; ++i) {\n"
                                 "  const frame = document.createElement('iframe');\n"
                                 "  frame.src = '/frame';\n"
                                 "  await new Promise((done) => { frame.onload = done; "
                                 "document.body.appendChild(frame); });\n"
                                 "  frames.push(frame);\n"
                                 "}\n"
                                 "for (let round = 0; round < " +
                                 std::to_string(kRounds) +
                                 "; ++round) {\n"
                                 "  frames.forEach((frame, i) => frame.contentWindow.download("
                                 "'/files/report?' + round + '-' + i, ''));\n"
                                 "  await new Promise((done) => setTimeout(done, 500));\n"
                                 "}\n"
                                 "report({event: 'clicked'});")));
    ASSERT_NE(start_in_home(), nullptr);

    std::set<std::string> expected_bodies, names;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kFrames; ++i)
            expected_bodies.insert("report " + std::to_string(round) + "-" + std::to_string(i));
    }
    for (int n = 0; n < kFrames * kRounds; ++n) {
        auto end = wait_for_end();
        ASSERT_TRUE(end) << "only " << n << " downloads ended";
        std::string name = named_file(*end);
        ASSERT_FALSE(name.empty()) << end->summary << ": " << end->body;
        EXPECT_TRUE(names.insert(name).second) << name << " was reported twice";
        EXPECT_TRUE(expected_bodies.contains(read_file(downloads() / name).value_or("")))
            << name << " does not hold its download";
    }
    std::set<std::string> bodies;
    for (const auto& [name, content] : entries(downloads()))
        bodies.insert(content);
    EXPECT_EQ(bodies, expected_bodies);
    EXPECT_EQ(entries(downloads()).size(), std::size_t(kFrames * kRounds));
}

TEST_F(ShellDownloadsTest, LinksInDownloadsAreLeftAloneAndTheNextNameIsTaken) {
    // A dangling link where a login entry would be created, and a link to the user's own
    // file, under the names the download would take first. The download writes through
    // neither, whether it comes over HTTP or from a blob.
    const fs::path autostart = m_home.path() / ".config" / "autostart";
    fs::create_directories(autostart);
    std::ofstream(downloads() / "mine.txt") << "my own";
    struct Case {
        std::string page, first, second;
    };
    const Case cases[] = {
        {downloading_page("/files/report"), "report.pdf", "report (1).pdf"},
        {blob_page("blob body", "invoice.txt"), "invoice.txt", "invoice (1).txt"},
    };
    for (const auto& c : cases) {
        fs::create_symlink(autostart / "evil.desktop", downloads() / c.first);
        fs::create_symlink(downloads() / "mine.txt", downloads() / c.second);
        const auto before = entries(downloads());
        fixture().set_route("/", HttpResponse::html(c.page));
        ProgramRun* run = start_in_home();
        ASSERT_NE(run, nullptr);

        auto end = wait_for_end();
        ASSERT_TRUE(end) << c.first;
        std::string name = named_file(*end);
        ASSERT_FALSE(name.empty()) << end->summary << ": " << end->body;
        EXPECT_FALSE(before.contains(name)) << name;
        EXPECT_FALSE(read_file(downloads() / name).value_or("").empty()) << name;
        auto after = entries(downloads());
        after.erase(name);
        EXPECT_EQ(after, before) << c.first;
        EXPECT_FALSE(fs::exists(fs::symlink_status(autostart / "evil.desktop"))) << c.first;
        run->terminate();
    }
}

TEST_F(ShellDownloadsTest, WhenEveryNumberedNameIsTakenNothingOnDiskChanges) {
    // A blob with download="" suggests no name, so the download is called "download"; that
    // and all its numbered names are taken, each by a file with bytes of its own.
    std::ofstream(downloads() / "download") << "mine 1";
    for (int i = 2; i <= 999; ++i)
        std::ofstream(downloads() / ("download (" + std::to_string(i) + ")")) << "mine " << i;
    const auto before = entries(downloads());
    fixture().set_route("/", HttpResponse::html(blob_page("blob body", "")));
    ASSERT_NE(start_in_home(), nullptr);

    auto end = wait_for_end();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->summary, "Download failed");
    EXPECT_EQ(end->body, "Try again.");
    EXPECT_EQ(entries(downloads()), before);
}

TEST_F(ShellDownloadsTest, ATransferCutShortFailsAndLeavesNoFile) {
    // 100 of the 1000 bytes that Content-Length promises, then the connection ends.
    HttpResponse short_body;
    short_body.raw = true;
    short_body.content_type = "application/pdf";
    short_body.headers = {{"Content-Length", "1000"},
                          {"Content-Disposition", "attachment; filename=\"short.pdf\""},
                          {"Connection", "close"}};
    short_body.body = std::string(100, 'x');
    fixture().set_route("/files/short", short_body);
    fixture().set_route("/", HttpResponse::html(downloading_page("/files/short")));
    ASSERT_NE(start_in_home(), nullptr);

    auto end = wait_for_end();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->summary, "Download failed") << end->body;
    EXPECT_EQ(end->body, "Try again.");
    EXPECT_TRUE(entries(downloads()).empty());
}

TEST_F(ShellDownloadsTest, ASuggestionThatNamesNoFileTakesTheUrlsName) {
    struct Case {
        std::string suggested;  // the Content-Disposition file name
        std::string saved;
    };
    const Case cases[] = {{"..", "report"}, {".", "report"}, {" ", "report"}};
    for (const auto& c : cases) {
        fixture().set_route("/files/report", attachment(kPdf, c.suggested));
        ProgramRun* run = start_in_home();
        ASSERT_NE(run, nullptr);
        auto end = wait_for_end();
        ASSERT_TRUE(end) << c.suggested;
        EXPECT_EQ(named_file(*end), c.saved) << c.suggested << ": " << end->body;
        EXPECT_EQ(read_file(downloads() / c.saved), kPdf) << c.suggested;
        fs::remove(downloads() / c.saved);
        run->terminate();
    }
    // A blob has no path of its own to name it.
    fixture().set_route("/", HttpResponse::html(blob_page("blob body", "")));
    ASSERT_NE(start_in_home(), nullptr);
    auto end = wait_for_end();
    ASSERT_TRUE(end);
    EXPECT_EQ(named_file(*end), "download") << end->body;
    EXPECT_EQ(read_file(downloads() / "download"), "blob body");
}

TEST_F(ShellDownloadsTest, AnOverLongNameIsSavedShortened) {
    // 300 bytes: past the file-name limit once the engine's suffix is added. The stem is cut,
    // the extension kept.
    fixture().set_route("/files/report", attachment(kPdf, std::string(296, 'a') + ".pdf"));
    ASSERT_NE(start_in_home(), nullptr);
    auto end = wait_for_end();
    ASSERT_TRUE(end);
    const std::string shortened = std::string(240, 'a') + ".pdf";
    EXPECT_EQ(named_file(*end), shortened) << end->summary << ": " << end->body;
    EXPECT_EQ(read_file(downloads() / shortened), kPdf);
}

}  // namespace
}  // namespace testsupport
