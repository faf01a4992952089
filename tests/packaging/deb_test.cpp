// The Debian package that the packaging build made (the CTest fixture brivan_deb), read with
// dpkg-deb as a package archive's tools read it: its control fields, its file list, its
// documents, the packaged program itself (the deb kind in its marker, hardened and
// stripped), and lintian's verdict.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "command.hpp"

namespace {

namespace fs = std::filesystem;
using packagingtest::run_command;

const fs::path kDebDir = BRIVAN_DEB_DIR;

class DebPackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const auto& item : fs::directory_iterator(kDebDir))
            if (item.path().extension() == ".deb")
                s_packages.push_back(item.path());
    }
    static fs::path package() { return s_packages.size() == 1 ? s_packages[0] : fs::path(); }
    // The package's files, unpacked afresh into `folder` of the build tree.
    static void unpack(const char* folder, fs::path& unpacked) {
        ASSERT_FALSE(package().empty());
        unpacked = fs::path(BRIVAN_BINARY_DIR) / "tests/packaging" / folder;
        fs::remove_all(unpacked);
        const auto extracted = run_command({"dpkg-deb", "--extract", package(), unpacked});
        ASSERT_TRUE(extracted.ok()) << extracted.describe();
    }
    static inline std::vector<fs::path> s_packages;
};

TEST_F(DebPackageTest, TheControlFieldsComeFromTheConfiguration) {
    ASSERT_EQ(s_packages.size(), 1u) << "expected one package in " << kDebDir;
    EXPECT_EQ(package().filename(), "brivan-desktop_1.3.3-1_amd64.deb");
    const std::map<std::string, std::string> expected = {
        {"Package", "brivan-desktop"},
        {"Version", "1.3.3-1"},
        {"Architecture", "amd64"},
        {"Maintainer", "Quorlane Works <" BRIVAN_MAINTAINER_EMAIL ">"},
        {"Section", "net"},
    };
    for (const auto& [field, value] : expected) {
        const auto read = run_command({"dpkg-deb", "--field", package(), field});
        ASSERT_TRUE(read.ok()) << read.describe();
        EXPECT_EQ(read.output, value + "\n") << field;
    }
    // The synopsis is the configuration's description; an extended description follows, each
    // of its lines indented by one space as the control file's continuation lines are.
    const auto description = run_command({"dpkg-deb", "--field", package(), "Description"});
    ASSERT_TRUE(description.ok()) << description.describe();
    std::istringstream lines(description.output);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "Brivan for Windows, macOS and Linux");
    int extended = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(line.size() > 1 && line[0] == ' ' && line[1] != ' ') << line;
        ++extended;
    }
    EXPECT_GE(extended, 2) << description.output;

    // dpkg-shlibdeps found the linked libraries; the tray library is loaded at run time and
    // named by hand.
    const auto depends = run_command({"dpkg-deb", "--field", package(), "Depends"});
    ASSERT_TRUE(depends.ok()) << depends.describe();
    for (const char* library :
         {"libgtk-3-0", "libwebkit2gtk-4.1-0", "libsoup-3.0-0", "libcurl4", "libsodium23",
          "libarchive13", "libc6", "libayatana-appindicator3-1 | libappindicator3-1"})
        EXPECT_NE(depends.output.find(library), std::string::npos)
            << library << " missing in: " << depends.output;
}

TEST_F(DebPackageTest, ItHoldsTheInstalledTreeAndNothingOutsideUsr) {
    ASSERT_FALSE(package().empty());
    const auto listed = run_command({"dpkg-deb", "--contents", package()});
    ASSERT_TRUE(listed.ok()) << listed.describe();
    std::vector<std::string> files;
    std::istringstream listing(listed.output);
    for (std::string line; std::getline(listing, line);) {
        // "-rwxr-xr-x root/root  123 2026-01-01 00:00 ./usr/bin/brivan-desktop"
        const std::string path = line.substr(line.rfind(' ') + 1);
        EXPECT_TRUE(path == "./" || path.starts_with("./usr/")) << line;
        if (line.front() == '-')
            files.push_back(path);
    }
    const std::vector<std::string> expected = {
        "./usr/bin/brivan-desktop",
        "./usr/libexec/brivan-desktop/brivan-fetch",
        "./usr/share/applications/Brivan.desktop",
        "./usr/share/doc/brivan-desktop/changelog.Debian.gz",
        "./usr/share/doc/brivan-desktop/copyright",
        "./usr/share/icons/hicolor/128x128/apps/brivan-desktop.png",
        "./usr/share/icons/hicolor/256x256/apps/brivan-desktop.png",
        "./usr/share/icons/hicolor/32x32/apps/brivan-desktop.png",
    };
    EXPECT_EQ(files, expected);
}

TEST_F(DebPackageTest, ThePackagedProgramIsADebHardenedAndStripped) {
    fs::path unpacked;
    ASSERT_NO_FATAL_FAILURE(unpack("deb-unpacked", unpacked));
    const fs::path program = unpacked / "usr/bin/brivan-desktop";

    const auto kind = run_command({BRIVAN_MARKER_WRITER, program});
    ASSERT_TRUE(kind.ok()) << kind.describe();
    EXPECT_EQ(kind.output, "deb\n");

    const auto segments = run_command({"readelf", "--wide", "--program-headers", program});
    EXPECT_NE(segments.output.find("GNU_RELRO"), std::string::npos) << segments.output;
    const auto dynamic = run_command({"readelf", "--wide", "--dynamic", program});
    EXPECT_NE(dynamic.output.find("BIND_NOW"), std::string::npos) << dynamic.output;
    const auto symbols = run_command({"readelf", "--wide", "--dyn-syms", program});
    EXPECT_NE(symbols.output.find("__stack_chk_fail"), std::string::npos);
    EXPECT_NE(symbols.output.find("_chk@"), std::string::npos)
        << "no fortified call: FORTIFY_SOURCE did not apply";
    const auto sections = run_command({"readelf", "--wide", "--section-headers", program});
    ASSERT_TRUE(sections.ok()) << sections.describe();
    EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << "not stripped";
    EXPECT_EQ(sections.output.find(".debug_"), std::string::npos) << "not stripped";
}

// The HTTP client and its TLS library are the helper's alone: the program's process never
// maps them. The helper is hardened and stripped like the program.
TEST_F(DebPackageTest, OnlyTheHelperLinksTheHttpClient) {
    fs::path unpacked;
    ASSERT_NO_FATAL_FAILURE(unpack("deb-unpacked-links", unpacked));
    const fs::path program = unpacked / "usr/bin/brivan-desktop";
    const fs::path helper = unpacked / "usr/libexec/brivan-desktop/brivan-fetch";

    const auto linked = run_command({"readelf", "--wide", "--dynamic", program});
    ASSERT_TRUE(linked.ok()) << linked.describe();
    for (const char* library : {"libcurl", "libssl", "libcrypto"})
        EXPECT_EQ(linked.output.find(std::string("[") + library), std::string::npos)
            << "the program links " << library << ":\n"
            << linked.output;

    const auto helper_linked = run_command({"readelf", "--wide", "--dynamic", helper});
    ASSERT_TRUE(helper_linked.ok()) << helper_linked.describe();
    EXPECT_NE(helper_linked.output.find("[libcurl.so.4]"), std::string::npos)
        << helper_linked.output;
    EXPECT_EQ(helper_linked.output.find("[libglib"), std::string::npos) << helper_linked.output;
    EXPECT_NE(helper_linked.output.find("BIND_NOW"), std::string::npos) << helper_linked.output;
    const auto sections = run_command({"readelf", "--wide", "--section-headers", helper});
    ASSERT_TRUE(sections.ok()) << sections.describe();
    EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << "not stripped";
}

// The copyright holder and the terms; the changelog's entry for the packaged version, signed by
// the maintainer of the control file.
TEST_F(DebPackageTest, TheDocumentsNameTheHolderAndTheVersion) {
    fs::path unpacked;
    ASSERT_NO_FATAL_FAILURE(unpack("deb-documents", unpacked));
    const fs::path doc = unpacked / "usr/share/doc/brivan-desktop";

    std::ifstream file(doc / "copyright");
    ASSERT_TRUE(file) << "no copyright file";
    const std::string copyright{std::istreambuf_iterator<char>(file), {}};
    EXPECT_NE(copyright.find("Copyright: Quorlane Works\n"), std::string::npos) << copyright;
    EXPECT_NE(copyright.find("states no\nlicence terms"), std::string::npos) << copyright;

    const auto changelog = run_command({"gzip", "-dc", doc / "changelog.Debian.gz"});
    ASSERT_TRUE(changelog.ok()) << changelog.describe();
    EXPECT_TRUE(changelog.output.starts_with(
        "brivan-desktop (1.3.3-1) unstable; urgency=medium\n"))
        << changelog.output;
    EXPECT_NE(changelog.output.find("\n -- Quorlane Works <" BRIVAN_MAINTAINER_EMAIL ">  "),
              std::string::npos)
        << changelog.output;
}

// Debian's package checker: an error tag is a fault of the package (its files, fields or
// documents) that the repository can mend.
TEST_F(DebPackageTest, LintianReportsNoError) {
    ASSERT_FALSE(package().empty());
    const auto checked = run_command({"lintian", "--tag-display-limit", "0", package()});
    std::vector<std::string> errors;
    std::istringstream report(checked.output);
    for (std::string line; std::getline(report, line);)
        if (line.starts_with("E: "))
            errors.push_back(line);
    EXPECT_TRUE(errors.empty()) << checked.output;
    EXPECT_TRUE(checked.ok()) << checked.describe();
}

}  // namespace
