#include "downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/xdg.hpp"
#include "ui/downloads.hpp"

namespace {

namespace fs = std::filesystem;

class DownloadNames : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brivan-downloads-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void touch(const std::string& name) { std::ofstream(m_dir / name) << "x"; }

    std::string choose(const std::string& suggested, const std::string& url = "https://h/x") {
        auto parsed = platform::url::Url::parse(url);
        EXPECT_TRUE(parsed);
        return shell::choose_download_path(m_dir, m_dir / suggested, *parsed).filename().string();
    }

    fs::path m_dir;
};

TEST_F(DownloadNames, NumberedNamesWhileTaken) {
    EXPECT_EQ(choose("report.pdf"), "report.pdf");
    touch("report.pdf");
    EXPECT_EQ(choose("report.pdf"), "report (2).pdf");
    for (int i = 2; i <= 5; ++i)
        touch("report (" + std::to_string(i) + ").pdf");
    EXPECT_EQ(choose("report.pdf"), "report (6).pdf");
    // A name the web view layer numbered already is kept when free.
    EXPECT_EQ(choose("report (1).pdf"), "report (1).pdf");
}

TEST_F(DownloadNames, TheNumberGoesBeforeTheLastExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"archive.tar.gz", "archive.tar (2).gz"},
        {".env", ".env (2)"},
        {"notes", "notes (2)"},
        {"file.", "file (2)."},
    };
    for (const auto& [name, numbered] : cases) {
        touch(name);
        EXPECT_EQ(choose(name), numbered) << name;
    }
}

TEST_F(DownloadNames, FallsBackToTheUrlThenToDownload) {
    EXPECT_EQ(choose("", "https://h/a/b%20c.txt?q=1#f"), "b%20c.txt");
    EXPECT_EQ(choose("", "https://h/dir/"), "download");
    EXPECT_EQ(choose(std::string("bad\xFFname.txt")), "bad\xEF\xBF\xBDname.txt");
}

TEST_F(DownloadNames, EveryNumberTakenFallsBackToTheFirstName) {
    touch("r.pdf");
    for (int i = 2; i <= 999; ++i)
        touch("r (" + std::to_string(i) + ").pdf");
    EXPECT_EQ(choose("r.pdf"), "r.pdf");
}

TEST_F(DownloadNames, TheLayerSuggestionNumbersFromOneAfterTheFirstDot) {
    EXPECT_EQ(platform::suggested_download_path(m_dir, "archive.tar.gz", "https://h/x").filename(),
              "archive.tar.gz");
    touch("archive.tar.gz");
    EXPECT_EQ(platform::suggested_download_path(m_dir, "archive.tar.gz", "https://h/x").filename(),
              "archive (1).tar.gz");
    EXPECT_EQ(platform::suggested_download_path(m_dir, "plain,hello.txt", "data:text/plain,hello")
                  .filename(),
              "Unknown.txt");
}

TEST(UserDirs, TheDownloadLine) {
    const fs::path home = "/home/u";
    struct Case {
        const char* text;
        std::optional<std::string> dir;
    };
    const Case cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads"},
        {"# comment\n  XDG_DOWNLOAD_DIR = \"/data/dl\"  \n", "/data/dl"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\nXDG_DOWNLOAD_DIR=\"$HOME/Later\"\n", "/home/u/Later"},
        {"XDG_DOWNLOAD_DIR=$HOME/Downloads\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/My\\ Files\"\n", "/home/u/My Files"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto dir = platform::download_dir_from(c.text, home);
        if (c.dir)
            EXPECT_EQ(dir, fs::path(*c.dir)) << c.text;
        else
            EXPECT_FALSE(dir) << c.text;
    }
}

}  // namespace
