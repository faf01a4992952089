// The packaging step's marker writer on real program files: the product as built, and a
// small program that reports the kind its own marker names, read by the update service's
// code. Copies are written in a folder of the build tree; the built files stay untouched.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command.hpp"
#include "updater/package_kind.hpp"

namespace {

namespace fs = std::filesystem;
using packagingtest::run_command;
using platform::updater::PackageKind;

// Build-defined paths. The writer run with a file and a kind name rewrites the marker; run with a
// file alone, it prints the kind the marker names.
const fs::path kWriter = BRIVAN_MARKER_WRITER;
const fs::path kProbe = BRIVAN_KIND_PROBE;
const fs::path kProduct = BRIVAN_PRODUCT_PROGRAM;

struct Kind {
    PackageKind kind;
    const char* name;
};
// Each kind paired with the name the writer accepts and the probe prints. Exactly these five are
// accepted.
const Kind kKinds[] = {{PackageKind::deb, "deb"},
                       {PackageKind::rpm, "rpm"},
                       {PackageKind::appimage, "appimage"},
                       {PackageKind::msi, "msi"},
                       {PackageKind::nsis, "nsis"}};

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Every start offset of `text`. The search restarts one byte after each hit, so overlapping hits
// count too, e.g. "aa" in "aaa" gives 0 and 1.
std::vector<std::size_t> places_of(const std::string& bytes, const std::string& text) {
    std::vector<std::size_t> places;
    for (auto at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
        places.push_back(at);
    return places;
}

class MarkerWriterTest : public ::testing::Test {
protected:
    // Each test gets its own folder named after it. The folder is emptied first, because copy_file
    // refuses an existing target.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(BRIVAN_BINARY_DIR) / "tests/packaging/marker-writer" / info->name();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        // A failed test's folder is kept so its files can be inspected.
        if (!HasFailure())
            fs::remove_all(m_dir);
    }
    fs::path copy_of(const fs::path& file, const std::string& name) {
        const fs::path copy = m_dir / name;
        fs::copy_file(file, copy);
        return copy;
    }
    fs::path m_dir;
};

TEST_F(MarkerWriterTest, TheBuiltProgramHoldsOneMarkerAndItNamesAnAppImage) {
    const std::string bytes = read_bytes(kProduct);
    ASSERT_FALSE(bytes.empty()) << kProduct;
    for (const Kind& k : kKinds) {
        // Every kind's marker text is searched for, so a stray marker of another kind would also
        // fail the test.
        const auto places = places_of(bytes, platform::updater::package_kind_marker_text(k.kind));
        EXPECT_EQ(places.size(), k.kind == PackageKind::appimage ? 1u : 0u) << k.name;
    }
    // Read mode: no kind argument, so the writer prints the marker's kind.
    const auto read = run_command({kWriter, kProduct});
    ASSERT_TRUE(read.ok()) << read.describe();
    EXPECT_EQ(read.output, "appimage\n");
}

TEST_F(MarkerWriterTest, EveryKindWrittenIsTheKindTheProgramThenReads) {
    // One copy, rewritten from kind to kind and back: each write finds the one marker that
    // the write before left.
    const fs::path program = copy_of(kProbe, "probe");
    for (const Kind& k : kKinds) {
        const auto written = run_command({kWriter, program, k.name});
        ASSERT_TRUE(written.ok()) << k.name << ": " << written.describe();
        const auto reported = run_command({program});
        ASSERT_TRUE(reported.ok()) << reported.describe();
        EXPECT_EQ(reported.output, std::string(k.name) + "\n");
    }
    // Writing appimage again must give back the probe byte for byte. This shows each write touched
    // only the marker and that the probe was built with the appimage marker.
    const auto back = run_command({kWriter, program, "appimage"});
    ASSERT_TRUE(back.ok()) << back.describe();
    EXPECT_EQ(read_bytes(program), read_bytes(kProbe));
}

TEST_F(MarkerWriterTest, OnTheProductOnlyTheMarkerBytesChange) {
    const std::string original = read_bytes(kProduct);
    // at(0) throws if the product holds no appimage marker, which ends the test.
    const std::size_t at =
        places_of(original, platform::updater::package_kind_marker_text(PackageKind::appimage))
            .at(0);
    const fs::path program = copy_of(kProduct, "brivan-desktop");
    for (const Kind& k : kKinds) {
        const auto written = run_command({kWriter, program, k.name});
        ASSERT_TRUE(written.ok()) << k.name << ": " << written.describe();
        std::string expected = original;
        // The expected file is the original with kPackageKindMarkerLength bytes at the marker's
        // offset replaced by the new kind's text.
        expected.replace(at, platform::updater::kPackageKindMarkerLength,
                         platform::updater::package_kind_marker_text(k.kind));
        EXPECT_TRUE(read_bytes(program) == expected) << k.name << ": other bytes changed";
        const auto read = run_command({kWriter, program});
        EXPECT_EQ(read.output, std::string(k.name) + "\n") << read.describe();
    }
    // copy_file carries the product's permissions over, so this checks that the writer's rewrite
    // keeps them.
    EXPECT_EQ(fs::status(program).permissions(), fs::status(kProduct).permissions());
}

TEST_F(MarkerWriterTest, AFileWithoutExactlyOneMarkerIsRefusedAndLeftAsItWas) {
    const std::string program = read_bytes(kProduct);
    const std::string aimg = platform::updater::package_kind_marker_text(PackageKind::appimage);
    const std::string deb = platform::updater::package_kind_marker_text(PackageKind::deb);
    const struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"the same marker twice", program + aimg, "occurs 2 times"},
        {"markers of two kinds", deb + program, "occurs 2 times"},
        {"no marker", "#!/bin/sh\necho plain\n", "no package-kind marker"},
        {"a marker cut short", aimg.substr(0, 26), "no package-kind marker"},
    };
    for (const Case& c : cases) {
        const fs::path file = m_dir / "refused";
        write_bytes(file, c.bytes);
        // Both write mode and read mode must exit with 1 and name the fault on stderr.
        for (const auto& args :
             std::vector<std::vector<std::string>>{{kWriter, file, "deb"}, {kWriter, file}}) {
            const auto result = run_command(args);
            EXPECT_EQ(result.exit_code, 1) << c.name << ": " << result.describe();
            EXPECT_NE(result.errors.find(c.message), std::string::npos)
                << c.name << ": " << result.errors;
        }
        // Checked after both runs: a refusal must leave the file untouched.
        EXPECT_TRUE(read_bytes(file) == c.bytes) << c.name << ": the file was changed";
    }
}

TEST_F(MarkerWriterTest, OnlyTheFiveKindsAreWritten) {
    const fs::path program = copy_of(kProbe, "probe");
    // Names are matched exactly, so case variants and the empty name are refused.
    for (const char* name : {"unknown", "DEB", "AppImage", ""}) {
        const auto result = run_command({kWriter, program, name});
        EXPECT_EQ(result.exit_code, 1) << name << ": " << result.describe();
    }
    // A missing file also exits with 1.
    const auto missing = run_command({kWriter, m_dir / "no-such-file", "deb"});
    EXPECT_EQ(missing.exit_code, 1) << missing.describe();
    // None of the refused writes changed the probe copy.
    EXPECT_EQ(read_bytes(program), read_bytes(kProbe));
}

}  // namespace
