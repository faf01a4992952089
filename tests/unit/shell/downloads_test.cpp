/*
 * Checks how a download is named and where it goes. choose_download_path picks a free name in a
 * folder from a suggested path, the page URL and a predicate for names held by running downloads.
 * It numbers the name while it is taken, falls back to the URL, and cuts names that are too long.
 * Each fixture test works in its own temporary folder, and `choose` reduces the answer to a bare
 * file name or "". The platform layer's suggested_download_path and its parser for the download
 * line of a user-dirs file are checked beside it.
 */
#include "downloads.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <set>

#include "base/utf8.hpp"
#include "base/xdg.hpp"
#include "ui/downloads.hpp"

namespace {

namespace fs = std::filesystem;

class DownloadNames : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/brivan-downloads-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void touch(const std::string& name) { std::ofstream(m_dir / name) << "x"; }

    // The chosen name, or "" when none is free.
    std::string choose(const std::string& suggested, const std::string& url = "https://h/x") {
        auto parsed = platform::url::Url::parse(url);
        EXPECT_TRUE(parsed);
        // A name counts as held only when its full path, folder included, is in m_held.
        auto held = [this](const fs::path& path) { return m_held.contains(path); };
        auto chosen = shell::choose_download_path(m_dir, m_dir / suggested, *parsed, held);
        return chosen ? chosen->filename().string() : std::string();
    }

    fs::path m_dir;
    std::set<fs::path> m_held;
};

// Numbering starts at 2, and the first free number is taken: with 2 to 5 present, 6 is chosen.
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

// Only the last extension is set off: "archive.tar.gz" becomes "archive.tar (2).gz". A leading-dot
// name such as ".env" is treated as having no extension, and "file." keeps its empty extension
// after the number.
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

// An empty suggestion takes the last URL path segment, keeping its percent escapes and dropping
// the query and fragment. With no usable segment the name is "download". An invalid UTF-8 byte
// becomes the replacement character.
TEST_F(DownloadNames, FallsBackToTheUrlThenToDownload) {
    struct Case {
        std::string suggested, url, chosen;
    };
    const Case cases[] = {
        {"", "https://h/a/b%20c.txt?q=1#f", "b%20c.txt"},
        {"", "https://h/dir/", "download"},
        {"bad\xFFname.txt", "https://h/x", "bad\xEF\xBF\xBDname.txt"},
        // A name of nothing but dots or blanks names no file.
        {".", "https://h/files/report", "report"},
        {"..", "https://h/files/report", "report"},
        {"...", "https://h/files/report", "report"},
        {"  ", "https://h/files/report", "report"},
        {". .", "https://h/files/report", "report"},
        {"", "https://h/files/...", "download"},
        {"", "blob:https://h/0c6f9f5e-2a4b-4d3e-9f55-0d5e3c1a7b21", "download"},
        // Dots or blanks among other characters are a name.
        {"..a", "https://h/x", "..a"},
        {" a ", "https://h/x", " a "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose(c.suggested, c.url), c.chosen) << c.suggested << " " << c.url;
}

// Once 2 through 999 are all taken, no name is offered, so no number above 999 is tried.
TEST_F(DownloadNames, EveryNumberTakenChoosesNothing) {
    touch("r.pdf");
    for (int i = 2; i <= 999; ++i)
        touch("r (" + std::to_string(i) + ").pdf");
    EXPECT_EQ(choose("r.pdf"), "");
}

// A name is taken by any directory entry, whether a link, a dangling link or a folder. It is also
// taken by the engine's partial file for that name, or by a path held by a running download. Since
// "held (2).txt" is held too, the held case goes on to 3.
TEST_F(DownloadNames, AnyEntryOrARunningDownloadTakesTheName) {
    // Links, dangling or not, are entries of their own: a download never writes through one.
    fs::create_symlink(m_dir / "nowhere", m_dir / "dangling.txt");
    touch("target.txt");
    fs::create_symlink(m_dir / "target.txt", m_dir / "link.txt");
    fs::create_directory(m_dir / "folder");
    // The engine's partial file of a name takes the name as well.
    touch("partial.txt.wkdownload");
    m_held.insert(m_dir / "held.txt");
    m_held.insert(m_dir / "held (2).txt");
    const std::pair<const char*, const char*> cases[] = {
        {"dangling.txt", "dangling (2).txt"},
        {"link.txt", "link (2).txt"},
        {"folder", "folder (2)"},
        {"partial.txt", "partial (2).txt"},
        {"held.txt", "held (3).txt"},
    };
    for (const auto& [name, chosen] : cases)
        EXPECT_EQ(choose(name), chosen) << name;
    // Choosing a name leaves an existing link and its target untouched.
    EXPECT_EQ(fs::read_symlink(m_dir / "dangling.txt"), m_dir / "nowhere");
}

TEST_F(DownloadNames, AnUnreadableFolderOffersNoName) {
    // Root ignores folder permissions, so the folder would stay readable and the test could not
    // show a refusal.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    fs::create_directory(m_dir / "locked");
    fs::permissions(m_dir / "locked", fs::perms::none);
    auto parsed = platform::url::Url::parse("https://h/x");
    ASSERT_TRUE(parsed);
    // An unreadable folder yields no path at all rather than a guessed name; the held predicate
    // here is empty.
    EXPECT_FALSE(shell::choose_download_path(m_dir / "locked", m_dir / "r.pdf", *parsed, {}));
    // Owner permissions are restored so that TearDown can remove the locked folder.
    fs::permissions(m_dir / "locked", fs::perms::owner_all);
}

// Names over kMaxDownloadNameBytes are cut in the stem, and the extension is kept. A multibyte
// character that would straddle the limit is dropped whole, so the result may be one byte short.
// The numbered form is cut so that " (2)" and the extension still fit.
TEST_F(DownloadNames, LongNamesAreCutToLeaveRoomForTheEnginesSuffix) {
    const std::string e_acute = "\xC3\xA9";
    std::string multibyte;
    while (multibyte.size() < 300)
        multibyte += e_acute;
    struct Case {
        std::string name, stem_start, extension;
    };
    const Case cases[] = {
        {std::string(300, 'a') + ".pdf", "aaa", ".pdf"},
        {multibyte + ".txt", e_acute, ".txt"},
        {std::string(300, 'b'), "bbb", ""},
        // An extension that would leave no room for a stem is cut with it.
        {"c." + std::string(300, 'x'), "c.xxx", ""},
    };
    for (const auto& c : cases) {
        std::string chosen = choose(c.name);
        EXPECT_LE(chosen.size(), shell::kMaxDownloadNameBytes) << c.name;
        EXPECT_GE(chosen.size(), shell::kMaxDownloadNameBytes - 1) << c.name;
        EXPECT_TRUE(platform::is_valid_utf8(chosen)) << c.name;
        EXPECT_TRUE(chosen.starts_with(c.stem_start)) << chosen;
        EXPECT_TRUE(chosen.ends_with(c.extension)) << chosen;

        // Its numbered names fit as well, and keep their number and extension.
        touch(chosen);
        std::string numbered = choose(c.name);
        EXPECT_LE(numbered.size(), shell::kMaxDownloadNameBytes) << c.name;
        EXPECT_TRUE(numbered.ends_with(" (2)" + c.extension)) << numbered;
        EXPECT_TRUE(platform::is_valid_utf8(numbered)) << c.name;
    }
    // A name at the limit is kept whole.
    std::string at_limit(shell::kMaxDownloadNameBytes, 'd');
    // A name of exactly kMaxDownloadNameBytes bytes is not cut.
    EXPECT_EQ(choose(at_limit), at_limit);
}

// Unlike choose_download_path, the platform suggestion numbers from 1 and places the number before
// the first dot, as in "archive (1).tar.gz". A data: URL gives "Unknown.txt".
TEST_F(DownloadNames, TheLayerSuggestionNumbersFromOneAfterTheFirstDot) {
    EXPECT_EQ(platform::suggested_download_path(m_dir, "archive.tar.gz", "https://h/x").filename(),
              "archive.tar.gz");
    touch("archive.tar.gz");
    EXPECT_EQ(platform::suggested_download_path(m_dir, "archive.tar.gz", "https://h/x").filename(),
              "archive (1).tar.gz");
    EXPECT_EQ(platform::suggested_download_path(m_dir, "plain,hello.txt", "data:text/plain,hello")
                  .filename(),
              "Unknown.txt");
    // A name of dots or blanks suggests the folder alone, never " (1)".
    for (const char* name : {"", ".", "..", " "})
        EXPECT_EQ(platform::suggested_download_path(m_dir, name, "https://h/x").filename(), "")
            << name;
    // A link takes the name, dangling or not.
    fs::create_symlink(m_dir / "nowhere", m_dir / "dangling.txt");
    EXPECT_EQ(platform::suggested_download_path(m_dir, "dangling.txt", "https://h/x").filename(),
              "dangling (1).txt");
}

// A value is accepted only when quoted. A "$HOME/" prefix is replaced by the home folder;
// otherwise the value must be absolute. The last matching line wins, and a backslash escapes the
// next character. Any value that climbs out of home, or names home itself, is refused.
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
        // A "$HOME/" value stays below the home folder.
        {"XDG_DOWNLOAD_DIR=\"$HOME//etc\"\n", "/home/u/etc"},
        {"XDG_DOWNLOAD_DIR=\"$HOME///\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/../etc\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a/../../etc\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/..dots\"\n", "/home/u/..dots"},
        // An escaped closing quote leaves the value open; an escaped backslash does not.
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\\\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"/data/dl\\\"\nXDG_DOWNLOAD_DIR=\"/data/next\"\n", "/data/next"},
        {"XDG_DOWNLOAD_DIR=\"/data/dl\\\\\"\n", "/data/dl\\"},
        // Line ends of another system: "\r\n" ends a line as "\n" does, once.
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\r\n", "/home/u/Downloads"},
        {"# made elsewhere\r\nXDG_DOWNLOAD_DIR=\"/data/dl\"\r\n", "/data/dl"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\r", "/home/u/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\r\r\n", std::nullopt},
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
