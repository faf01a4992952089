// The context generator run on broken inputs: each fault stops it with one message that
// names the file and the entry, and it writes nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = BRIVAN_SOURCE_DIR;

// status holds the generator's exit code. It is -1 when popen failed or the process did not exit
// normally. output holds stdout and stderr together.
struct RunResult {
    int status = -1;
    std::string output;
};

// Wraps text in single quotes for the shell. A quote inside becomes '\'' (close the quote, an
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates any missing parent folders first, and truncates whatever the file held before.
void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Only the first occurrence is replaced. When from is absent, the assertion fails the test and
// returns from this helper, leaving text unchanged.
void replace_once(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// A copy of the configuration and the permission data in a folder of its own, which each
// case breaks in one place.
class GeneratorTest : public ::testing::Test {
protected:
    // Each test works in a folder under the build tree named after the test. The folder is cleared
    // first, so files left by an earlier run cannot affect the checks that nothing was written.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::path(BRIVAN_BINARY_DIR) / "testing" / "context_generator" / info->name();
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy(kSource / "config", root / "config", fs::copy_options::recursive);
        fs::copy(kSource / "offline", root / "offline", fs::copy_options::recursive);
        for (const char* folder :
             {"src/platform/app/permissions", "src/platform/services/permissions",
              "src/platform/updater/permissions"}) {
            // The manifests of all three source folders are flattened into one permissions folder.
            // copy_file reports an error when the target already exists, so two manifests with one
            // file name would fail here.
            for (const auto& entry : fs::directory_iterator(kSource / folder)) {
                manifests.push_back(root / "permissions" / entry.path().filename());
                fs::create_directories(root / "permissions");
                fs::copy_file(entry.path(), manifests.back());
            }
        }
    }

    // Builds one shell command line and runs it through popen. The trailing 2>&1 folds the
    // generator's error messages into the same pipe as its normal output.
    RunResult run(const std::string& service_url = "https://brivan.app",
                  const std::string& dev_origin = "OFF") {
        std::string command = quoted(BRIVAN_CONTEXT_GENERATOR);
        command += " --app-config " + quoted((root / "config/app.json").string());
        command += " --commands " + quoted((root / "config/commands.json").string());
        command += " --capabilities " + quoted((root / "config/capabilities").string());
        for (const auto& manifest : manifests) {
            command += " --manifest " + quoted(manifest.string());
        }
        command += " --window-icon " + quoted((kSource / "icons/32x32.png").string());
        command += " --service-url " + quoted(service_url);
        // dev_origin is appended without quoting, so it must be a plain word such as ON or OFF.
        command += " --dev-origin " + dev_origin;
        command += " --output-dir " + quoted((root / "out").string());
        // The packaging and project folders are passed only when a test asks for packaging. Only
        // then does the generator also write the launcher entry, the icons and packaging.cmake.
        if (with_packaging) {
            command += " --packaging-dir " + quoted((root / "packaging").string());
            command += " --project-dir " + quoted(root.string());
        }
        command += " 2>&1";
        RunResult result;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) {
            ADD_FAILURE() << "cannot start the generator";
            return result;
        }
        char buffer[4096];
        // Reads in 4096-byte pieces until fread returns 0 at the end of the stream or on an error.
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) {
            result.output.append(buffer, n);
        }
        const int status = pclose(pipe);
        // pclose returns a wait status. WEXITSTATUS is read only after a normal exit; a process
        // killed by a signal leaves -1.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    // Reads the copied file, replaces the first match of from, and writes the file back with only
    // that change.
    void edit(const std::string& relative, const std::string& from, const std::string& to) {
        std::string text = read_text(root / relative);
        replace_once(text, from, to);
        write_text(root / relative, text);
    }

    fs::path root;
    std::vector<fs::path> manifests;
    // Also write the launcher entry, the icons and the package's values (the product's run).
    bool with_packaging = false;
};

TEST_F(GeneratorTest, WritesTheTablesFromTheRealInputs) {
    const RunResult result = run();
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string tables = read_text(root / "out/app_context_tables.cpp");
    EXPECT_NE(tables.find("\"https://brivan.app/*\""), std::string::npos);
    EXPECT_EQ(tables.find("5173"), std::string::npos);
    EXPECT_NE(tables.find("\"https://brivan.app/downloads/desktop/latest.json\""),
              std::string::npos);
    EXPECT_TRUE(fs::exists(root / "out/embedded_data.cpp"));
    // The generated function is one straight run.
    for (const char* loop : {"for (", "while (", "do {", "goto "}) {
        EXPECT_EQ(tables.find(loop), std::string::npos) << loop;
    }

    const RunResult with_dev = run("https://brivan.app", "ON");
    ASSERT_EQ(with_dev.status, 0) << with_dev.output;
    EXPECT_NE(read_text(root / "out/app_context_tables.cpp").find("\"http://localhost:5173\""),
              std::string::npos);
}

// Describes one broken input: name becomes the test's name suffix, file, from and to describe the
// single edit, and service_url is passed to run.
struct BrokenInput {
    const char* name;
    const char* file;  // relative to the copy; empty: no edit
    const char* from;
    const char* to;
    const char* service_url;
    std::vector<std::string> expected;  // each must appear in the message
};

class BrokenInputTest : public GeneratorTest, public ::testing::WithParamInterface<BrokenInput> {};

// The edit is applied once, unless file is empty. The run must fail, its output must begin with
// the program's name, and it must contain every expected fragment.
TEST_P(BrokenInputTest, FailsNamingFileAndEntryAndWritesNothing) {
    const BrokenInput& input = GetParam();
    // An empty file string leaves the copied inputs untouched, so only the service URL is broken
    // in those cases.
    if (*input.file) {
        edit(input.file, input.from, input.to);
    }
    const RunResult result = run(input.service_url);
    EXPECT_NE(result.status, 0) << result.output;
    EXPECT_TRUE(result.output.starts_with("brivan_context_generator: ")) << result.output;
    for (const std::string& part : input.expected) {
        EXPECT_NE(result.output.find(part), std::string::npos)
            << "expected \"" << part << "\" in: " << result.output;
    }
    // SetUp cleared the folder, so the absence of both files shows that this run wrote nothing,
    // even though it had read all inputs first.
    EXPECT_FALSE(fs::exists(root / "out/app_context_tables.cpp"));
    EXPECT_FALSE(fs::exists(root / "out/embedded_data.cpp"));
}

const char* const kUrl = "https://brivan.app";

// Each case breaks one entry: capabilities, permission manifests, commands, the application
// configuration, or the service URL (a path, or plain http). The lambda at the end names each
// instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Generator, BrokenInputTest,
    ::testing::Values(
        BrokenInput{"UnknownPermission",
                    "config/capabilities/main.json",
                    "\"allow-notify\"",
                    "\"allow-fly\"",
                    kUrl,
                    {"capabilities/main.json", "permissions", "unknown permission \"allow-fly\""}},
        BrokenInput{
            "DuplicatePermissionInCapability",
            "config/capabilities/main.json",
            "\"allow-notify\",",
            "\"allow-notify\", \"allow-notify\",",
            kUrl,
            {"capabilities/main.json", "permissions", "duplicate identifier", "\"allow-notify\""}},
        BrokenInput{"ServicePermissionInCapability",
                    "config/capabilities/main.json",
                    "\"allow-notify\"",
                    "\"notification:allow-notify\"",
                    kUrl,
                    {"capabilities/main.json", "\"notification:allow-notify\"",
                     "only the application's own permissions"}},
        BrokenInput{"MalformedCapability",
                    "config/capabilities/main.json",
                    "\"windows\": [",
                    "\"windows\" [",
                    kUrl,
                    {"capabilities/main.json", "malformed JSON", "line 4"}},
        BrokenInput{"RepeatedKey",
                    "config/capabilities/main.json",
                    "\"local\": true,",
                    "\"local\": true, \"local\": false,",
                    kUrl,
                    {"capabilities/main.json", "\"local\"", "given twice"}},
        BrokenInput{"UnknownCapabilityKey",
                    "config/capabilities/main.json",
                    "\"local\": true,",
                    "\"local\": true, \"windowz\": [],",
                    kUrl,
                    {"capabilities/main.json", "windowz", "unknown key"}},
        // Patterns are compiled as the program compiles them at start-up, where a bad one
        // would stop it; the development patterns are checked even with the switch off.
        BrokenInput{"OriginPatternThatDoesNotCompile",
                    "config/capabilities/main.json",
                    "\"https://@SERVICE_HOST@/*\"",
                    "\"https://@SERVICE_HOST@/*\", \"https://@SERVICE_HOST@/:id./..\"",
                    kUrl,
                    {"capabilities/main.json", "remote.urls[1]",
                     "invalid origin pattern \"https://brivan.app/:id./..\""}},
        BrokenInput{
            "DevelopmentPatternThatDoesNotCompile",
            "config/capabilities/main.json",
            "\"http://localhost:5173\"",
            "\"http://localhost:5173/(\\\\d+)./..\"",
            kUrl,
            {"capabilities/main.json", "remote.developmentUrls[0]", "invalid origin pattern"}},
        BrokenInput{"OriginPatternWithoutScheme",
                    "config/capabilities/main.json",
                    "\"https://@SERVICE_HOST@/*\"",
                    "\"@SERVICE_HOST@/*\"",
                    kUrl,
                    {"capabilities/main.json", "remote.urls[0]", "has no scheme"}},
        BrokenInput{"WindowGlobThatDoesNotCompile",
                    "config/capabilities/main.json",
                    "\"windows\": [\"main\"]",
                    "\"windows\": [\"main\", \"main\\\\\"]",
                    kUrl,
                    {"capabilities/main.json", "windows[1]", "unfinished escape"}},
        BrokenInput{"DuplicateCommand",
                    "permissions/core-event.json",
                    "\"emit_to\",",
                    "\"emit_to\", \"emit\",",
                    kUrl,
                    {"core-event.json", "commands", "duplicate identifier", "\"emit\""}},
        BrokenInput{
            "ExtraPermissionClashes",
            "permissions/opener.json",
            "\"identifier\": \"allow-default-urls\"",
            "\"identifier\": \"allow-open-url\"",
            kUrl,
            {"opener.json", "permissions[0]", "duplicate identifier", "\"allow-open-url\""}},
        BrokenInput{"DefaultMemberMissing",
                    "permissions/updater.json",
                    "\"allow-install\",",
                    "\"allow-install\", \"allow-uninstall\",",
                    kUrl,
                    {"updater.json", "default", "\"allow-uninstall\"", "\"updater\""}},
        BrokenInput{"DefaultReferenceToUnknownGroup",
                    "permissions/core.json",
                    "\"core:path:default\"",
                    "\"core:paths:default\"",
                    kUrl,
                    {"core.json", "default", "\"core:paths:default\""}},
        BrokenInput{"DuplicateManifestName",
                    "permissions/process.json",
                    "\"name\": \"process\"",
                    "\"name\": \"updater\"",
                    kUrl,
                    {"name", "duplicate identifier", "\"updater\""}},
        BrokenInput{"BadCommandName",
                    "config/commands.json",
                    "\"notify\"",
                    "\"Notify-Me\"",
                    kUrl,
                    {"commands.json", "commands", "\"Notify-Me\""}},
        BrokenInput{"TemplateInEndpoint",
                    "config/app.json",
                    "/latest.json",
                    "/{{target}}/latest.json",
                    kUrl,
                    {"app.json", "plugins.updater.endpoints", "template placeholder"}},
        BrokenInput{"MisspelledBundleKey",
                    "config/app.json",
                    "\"createUpdateArtifacts\"",
                    "\"createUpdaterArtifacts\"",
                    kUrl,
                    {"app.json", "bundle.createUpdaterArtifacts", "unknown key"}},
        // Other systems' installer values are checked although no Linux build uses them.
        BrokenInput{"DiskImagePositionThatIsText",
                    "config/app.json",
                    "\"appX\": 180",
                    "\"appX\": \"180\"",
                    kUrl,
                    {"app.json", "bundle.macos.diskImage.appX", "expected a whole number"}},
        BrokenInput{"MisspelledWindowsInstallerKey",
                    "config/app.json",
                    "\"perUserInstall\"",
                    "\"perUserInstaller\"",
                    kUrl,
                    {"app.json", "bundle.windows.perUserInstaller", "unknown key"}},
        BrokenInput{"MissingAndroidLevel",
                    "config/app.json",
                    "\"minSdkVersion\": 24",
                    "\"minSdk\": 24",
                    kUrl,
                    {"app.json", "bundle.android.minSdkVersion", "missing"}},
        BrokenInput{"WrongValueKind",
                    "config/app.json",
                    "\"gtkAppId\": false",
                    "\"gtkAppId\": \"no\"",
                    kUrl,
                    {"app.json", "gtkAppId", "expected true or false"}},
        BrokenInput{
            "ServiceUrlWithPath", "", "", "", "https://brivan.app/app", {"https://brivan.app/app"}},
        BrokenInput{"ServiceUrlOverPlainHttp",
                    "",
                    "",
                    "",
                    "http://brivan.app",
                    {"http://brivan.app", "https://"}}),
    [](const ::testing::TestParamInfo<BrokenInput>& param) { return param.param.name; });

namespace packaging {

// Lists the regular files below folder as relative paths. They are sorted so the comparison does
// not depend on the order of directory iteration.
std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

// Uses the same copies as GeneratorTest, adds the icons folder, and turns packaging output on for
// every run.
class PackagingGeneratorTest : public GeneratorTest {
protected:
    void SetUp() override {
        GeneratorTest::SetUp();
        fs::copy(kSource / "icons", root / "icons", fs::copy_options::recursive);
        with_packaging = true;
    }
};

// The first run writes Brivan's entry; the second runs after the rename. The packaging folder must
// then hold exactly these five files, so a leftover Brivan.desktop would break the equality. The
// icons keep the package name, not the product name, and packaging.cmake must point at the new
// entry.
TEST_F(PackagingGeneratorTest, ARenamedProductLeavesNoOldLauncherEntryBehind) {
    ASSERT_EQ(run().status, 0);
    edit("config/app.json", "\"productName\": \"Brivan\"", "\"productName\": \"Brivan2\"");
    const RunResult renamed = run();
    ASSERT_EQ(renamed.status, 0) << renamed.output;
    const std::vector<std::string> expected = {
        "packaging.cmake",
        "share/applications/Brivan2.desktop",
        "share/icons/hicolor/128x128/apps/brivan-desktop.png",
        "share/icons/hicolor/256x256/apps/brivan-desktop.png",
        "share/icons/hicolor/32x32/apps/brivan-desktop.png",
    };
    EXPECT_EQ(files_below(root / "packaging"), expected);
    EXPECT_NE(read_text(root / "packaging/packaging.cmake")
                  .find("set(BRIVAN_DESKTOP_ENTRY \"Brivan2.desktop\")"),
              std::string::npos);
}

TEST_F(PackagingGeneratorTest, AFaultInThePackagingValuesWritesNothing) {
    // A 64x64.png that really holds 128 x 128 pixels, for the case of an icon whose size does not
    // match its name.
    fs::copy_file(root / "icons/128x128.png", root / "icons/64x64.png");
    const struct Case {
        const char* name;
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"an icon not named by its size", "icons/32x32.png", "icons/tray.png",
         "icons/tray.png: a PNG icon is named <n>x<n>.png"},
        {"an icon of another size than its name", "icons/32x32.png", "icons/64x64.png",
         "icons/64x64.png: expected 64 x 64 pixels, found 128 x 128"},
        {"two icons of one size", "icons/32x32.png", "icons/128x128.png",
         "a second icon of 128 x 128 pixels"},
        {"a package name that is no file name", "\"name\": \"brivan-desktop\"",
         "\"name\": \"Brivan Desktop\"", "is not a package name"},
        {"a product name that cannot name a file", "\"productName\": \"Brivan\"",
         "\"productName\": \"Brivan/Beta\"", "cannot name the launcher entry's file"},
        {"a description of two lines", "\"description\": \"Brivan for",
         "\"description\": \"Two\\nlines; Brivan for",
         "package.description: a launcher entry takes one line of text"},
    };
    // Before each case, the original app.json is restored and both output folders are removed, so
    // one case's edit or output cannot affect the next.
    const std::string original = read_text(root / "config/app.json");
    for (const Case& c : cases) {
        write_text(root / "config/app.json", original);
        fs::remove_all(root / "out");
        fs::remove_all(root / "packaging");
        edit("config/app.json", c.from, c.to);
        const RunResult result = run();
        // The exit status must be exactly 1. Neither the tables nor the packaging folder may exist
        // afterwards, so a packaging fault stops the context output as well.
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.name << result.output;
        EXPECT_FALSE(fs::exists(root / "out/app_context_tables.cpp")) << c.name;
        EXPECT_FALSE(fs::exists(root / "packaging")) << c.name;
    }
}

}  // namespace packaging

}  // namespace
