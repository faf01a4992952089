// `cmake --install` into a DESTDIR of the build folder, checked as a desktop would use the
// tree: the launcher entry through the real validator and GLib's desktop entry reader, the
// icons by their pixels, and the entry's Exec started as a launcher starts it. The product's
// tree is checked file by file; its Exec is started in the same tree made with the test
// configuration in place of the product (component brivan_test_tree), whose service is the
// fixture on loopback; an update check of that program runs through the helper installed
// with it.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "command.hpp"
#include "support/e2e_test.hpp"
#include "support/files.hpp"
#include "support/notification_server_double.hpp"
#include "support/tray_menu_client.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using packagingtest::run_command;

const fs::path kInstallRoot = fs::path(BRIVAN_BINARY_DIR) / "tests/packaging/install";
const fs::path kProductTree = kInstallRoot / "product";
const fs::path kTestTree = kInstallRoot / "test-configuration";

// Installs the build into `destdir` with the prefix a distribution uses.
void install_into(const fs::path& destdir, const std::vector<std::string>& extra) {
    fs::remove_all(destdir);
    std::vector<std::string> argv = {"cmake", "--install", BRIVAN_BINARY_DIR, "--prefix", "/usr"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const auto result = run_command(argv, {{"DESTDIR", destdir.string()}});
    ASSERT_TRUE(result.ok()) << result.describe();
}

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The one launcher entry of a tree.
fs::path entry_of(const fs::path& tree) {
    std::vector<fs::path> entries;
    for (const auto& item : fs::directory_iterator(tree / "usr/share/applications"))
        entries.push_back(item.path());
    EXPECT_EQ(entries.size(), 1u);
    return entries.empty() ? fs::path() : entries.front();
}

struct AppInfoUnref {
    void operator()(GDesktopAppInfo* info) const { g_object_unref(info); }
};
using AppInfo = std::unique_ptr<GDesktopAppInfo, AppInfoUnref>;

// GLib's reader, like a launcher, accepts an entry only when its program is on PATH; after
// an installation the tree's bin folder would be there. Called before any thread starts.
void put_on_path(const fs::path& tree) {
    const char* path = g_getenv("PATH");
    const std::string bin = (tree / "usr/bin").string();
    g_setenv("PATH", path ? (bin + ":" + path).c_str() : bin.c_str(), TRUE);
}

AppInfo read_entry(const fs::path& file) {
    return AppInfo(g_desktop_app_info_new_from_filename(file.c_str()));
}

class InstalledTreeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        install_into(kProductTree, {});
        put_on_path(kProductTree);
    }
};

TEST_F(InstalledTreeTest, HoldsTheProgramTheLauncherEntryAndTheIconsAndNothingElse) {
    std::vector<std::string> files;
    for (const std::string& path : testsupport::files_below(kProductTree))
        if (fs::is_regular_file(kProductTree / path))
            files.push_back(path);
    const std::vector<std::string> expected = {
        "usr/bin/brivan-desktop",
        "usr/libexec/brivan-desktop/brivan-fetch",
        "usr/share/applications/Brivan.desktop",
        "usr/share/icons/hicolor/128x128/apps/brivan-desktop.png",
        "usr/share/icons/hicolor/256x256/apps/brivan-desktop.png",
        "usr/share/icons/hicolor/32x32/apps/brivan-desktop.png",
    };
    EXPECT_EQ(files, expected);
    const fs::path program = kProductTree / "usr/bin/brivan-desktop";
    EXPECT_NE(fs::status(program).permissions() & fs::perms::others_exec, fs::perms::none);
    EXPECT_TRUE(read_bytes(program) == read_bytes(BRIVAN_PRODUCT_PROGRAM))
        << "the installed program is not the built one";
    const fs::path helper = kProductTree / "usr/libexec/brivan-desktop/brivan-fetch";
    EXPECT_NE(fs::status(helper).permissions() & fs::perms::others_exec, fs::perms::none);
    EXPECT_TRUE(read_bytes(helper) == read_bytes(BRIVAN_FETCH_HELPER))
        << "the installed HTTP helper is not the built one";
}

TEST_F(InstalledTreeTest, TheLauncherEntryIsValidAndNamesTheInstalledProgramAndIcon) {
    const fs::path entry = entry_of(kProductTree);
    ASSERT_FALSE(entry.empty());
    const auto validated = run_command({"desktop-file-validate", entry});
    EXPECT_TRUE(validated.ok()) << validated.describe();
    // Hints are advice; errors and warnings are faults.
    EXPECT_EQ(validated.output.find("error:"), std::string::npos) << validated.output;
    EXPECT_EQ(validated.output.find("warning:"), std::string::npos) << validated.output;

    AppInfo info = read_entry(entry);
    ASSERT_TRUE(info) << "GLib's desktop entry reader refuses " << entry;
    GAppInfo* app = G_APP_INFO(info.get());
    EXPECT_STREQ(g_app_info_get_name(app), "Brivan");
    EXPECT_STREQ(g_desktop_app_info_get_string(info.get(), "Type"), "Application");
    EXPECT_STREQ(g_app_info_get_executable(app), "brivan-desktop");
    EXPECT_TRUE(fs::is_regular_file(kProductTree / "usr/bin" / g_app_info_get_executable(app)));
    EXPECT_FALSE(g_desktop_app_info_get_boolean(info.get(), "Terminal"));
    EXPECT_STREQ(g_desktop_app_info_get_categories(info.get()), "Network;");
    // GTK's X class of the window: the program name with its first letter in capitals.
    EXPECT_STREQ(g_desktop_app_info_get_startup_wm_class(info.get()), "Brivan-desktop");

    GIcon* icon = g_app_info_get_icon(app);
    ASSERT_TRUE(icon && G_IS_THEMED_ICON(icon));
    const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
    ASSERT_TRUE(names && names[0]);
    EXPECT_STREQ(names[0], "brivan-desktop");
    EXPECT_TRUE(fs::is_regular_file(kProductTree / "usr/share/icons/hicolor/32x32/apps" /
                                    (std::string(names[0]) + ".png")));
}

TEST_F(InstalledTreeTest, EachIconIsAPngOfItsFolderSize) {
    const fs::path hicolor = kProductTree / "usr/share/icons/hicolor";
    std::set<int> sizes;
    for (const auto& folder : fs::directory_iterator(hicolor)) {
        const std::string name = folder.path().filename().string();
        const int size = std::stoi(name);
        ASSERT_EQ(name, std::to_string(size) + "x" + std::to_string(size));
        for (const auto& file : fs::directory_iterator(folder.path() / "apps")) {
            int width = 0;
            int height = 0;
            GdkPixbufFormat* format =
                gdk_pixbuf_get_file_info(file.path().c_str(), &width, &height);
            ASSERT_NE(format, nullptr) << file.path();
            g_autofree gchar* format_name = gdk_pixbuf_format_get_name(format);
            EXPECT_STREQ(format_name, "png") << file.path();
            EXPECT_EQ(width, size) << file.path();
            EXPECT_EQ(height, size) << file.path();
        }
        sizes.insert(size);
    }
    EXPECT_EQ(sizes, (std::set<int>{32, 128, 256}));
}

class InstalledLaunchTest : public testsupport::E2eTest {
protected:
    static void SetUpTestSuite() {
        install_into(kTestTree, {"--component", "brivan_test_tree"});
        put_on_path(kTestTree);
    }
};

TEST_F(InstalledLaunchTest, TheEntrysExecStartsTheProgramHiddenAndTheTrayQuitsIt) {
    const fs::path entry = entry_of(kTestTree);
    ASSERT_FALSE(entry.empty());
    AppInfo info = read_entry(entry);
    ASSERT_TRUE(info);
    // The command line as a launcher reads it: the program is looked up in the tree's bin
    // folder, where PATH would find it after an installation.
    gint argc = 0;
    g_auto(GStrv) argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info.get())), &argc, &argv,
                                   nullptr));
    ASSERT_GE(argc, 1);
    testsupport::ProgramOptions options;
    options.program = kTestTree / "usr/bin" / argv[0];
    options.program_name = argv[0];
    for (int i = 1; i < argc; ++i)
        options.args.emplace_back(argv[i]);
    options.args.emplace_back("--hidden");
    ASSERT_TRUE(fs::is_regular_file(options.program)) << options.program;

    testsupport::ProgramRun* run = start(options);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(wait_for_start_page());
    auto tray = open_tray_menu();
    ASSERT_TRUE(tray);
    for (testsupport::XWindowId window : x11().find(testsupport::kMainWindowTitle, run->pid()))
        EXPECT_FALSE(x11().is_mapped(window));

    // Opened, the window carries the class that the entry's StartupWMClass names, so the
    // desktop groups it under the launcher entry.
    ASSERT_TRUE(tray->click("Open Brivan"));
    auto window = wait_for_main_window(*run);
    ASSERT_TRUE(window);
    EXPECT_TRUE(x11().wait_mapped(*window, 10s));
    EXPECT_EQ(x11().window_class(*window), g_desktop_app_info_get_startup_wm_class(info.get()));

    ASSERT_TRUE(tray->click("Quit Brivan"));
    auto status = run->wait_exit(30s);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_TRUE(status->success()) << status->describe();
}

// The installed program makes its update requests through the helper installed beside it
// (<libexecdir>/brivan-desktop), found from the program's own folder: the check reaches the
// service and its answer comes back.
TEST_F(InstalledLaunchTest, AnUpdateCheckRunsThroughTheInstalledHelper) {
    testsupport::NotificationServerDouble* notifications = start_notification_server();
    ASSERT_NE(notifications, nullptr);
    constexpr const char* kManifestPath = "/downloads/desktop/latest.json";
    fixture().set_route(kManifestPath, testsupport::HttpResponse::status_only(204));
    testsupport::ProgramOptions options;
    options.program = kTestTree / "usr/bin/brivan-desktop";
    options.program_name = "brivan-desktop";
    options.args.emplace_back("--hidden");
    testsupport::ProgramRun* run = start(options);
    ASSERT_NE(run, nullptr);
    auto tray = open_tray_menu();
    ASSERT_TRUE(tray);

    ASSERT_TRUE(tray->click("Check for updates"));
    auto told = notifications->wait_for_call(
        [](const testsupport::NotifyCall& c) { return c.summary == "Brivan is up to date"; }, 30s);
    ASSERT_TRUE(told) << "the check did not come back";
    auto asked = fixture().wait_for_path(kManifestPath, 1s);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->header("Accept"), "application/json");
    // The program keeps the helper it found open for its life: the installed one.
    const fs::path installed_helper = kTestTree / "usr/libexec/brivan-desktop/brivan-fetch";
    std::vector<fs::path> opened;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(run->pid()) + "/fd")) {
        std::error_code error;
        opened.push_back(fs::read_symlink(fd.path(), error));
    }
    EXPECT_NE(std::find(opened.begin(), opened.end(), installed_helper), opened.end())
        << "the program does not hold " << installed_helper;

    ASSERT_TRUE(tray->click("Quit Brivan"));
    auto status = run->wait_exit(30s);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_TRUE(status->success()) << status->describe();
}

}  // namespace
