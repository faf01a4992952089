/*
 * These tests check window-state persistence and the rules for restoring a window. The file tests
 * cover a map from window labels to SavedWindowState records: its exact JSON text, what the parser
 * refuses, whole-file saving and replacement, loading that falls back to empty on any bad input,
 * and the path taken from XDG_CONFIG_HOME and the identifier. The rule tests cover how
 * plan_restore turns a record into ordered steps, how saved_rectangle_on_monitor tests a window's
 * corners against monitor areas, and how update_from_window, record_from_window and record_move
 * keep a record in step with the window.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "services/window_state_file.hpp"
#include "services/window_state_rules.hpp"
#include "support/temp_dir.hpp"

namespace platform::services {
namespace {

// Every field holds a value that differs from the default, y is negative to cover signed values,
// and prev_x and prev_y differ from x and y, so the tests can tell which position was applied.
SavedWindowState sample() {
    SavedWindowState state;
    state.width = 1280;
    state.height = 820;
    state.x = 10;
    state.y = -20;
    state.prev_x = 5;
    state.prev_y = 6;
    state.maximized = false;
    state.visible = true;
    state.decorated = true;
    state.fullscreen = false;
    return state;
}

// The exact text the serializer must write: two-space indent, keys in field order, and no trailing
// newline.
constexpr const char* kSampleText =
    "{\n"
    "  \"main\": {\n"
    "    \"width\": 1280,\n"
    "    \"height\": 820,\n"
    "    \"x\": 10,\n"
    "    \"y\": -20,\n"
    "    \"prev_x\": 5,\n"
    "    \"prev_y\": 6,\n"
    "    \"maximized\": false,\n"
    "    \"visible\": true,\n"
    "    \"decorated\": true,\n"
    "    \"fullscreen\": false\n"
    "  }\n"
    "}";

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WindowStateFile, WritesTheExactBytesAndReadsThemBack) {
    WindowStateMap states{{"main", sample()}};
    EXPECT_EQ(serialize_window_state(states), kSampleText);
    auto parsed = parse_window_state(kSampleText);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, states);
    // An empty map serialises as "{}", with no whitespace.
    EXPECT_EQ(serialize_window_state({}), "{}");
}

TEST(WindowStateFile, RefusesWhatIsNotAMapOfCompleteRecords) {
    // complete_record lacks only fullscreen. Each case either leaves it out or appends it, plus a
    // repeat of one key carrying a bad value after the good one.
    const std::string complete_record = R"("width":1,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,)"
                                        R"("maximized":false,"visible":true,"decorated":true)";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not JSON", "window"},
        {"cut short", std::string(kSampleText).substr(0, 60)},
        {"trailing text", std::string(kSampleText) + " x"},
        {"an array", "[]"},
        {"a record that is a number", R"({"main": 1})"},
        {"a missing key", "{\"main\":{" + complete_record + "}}"},
        {"a negative width",
         "{\"main\":{" + complete_record + R"(,"fullscreen":false,"width":-1}})"},
        {"x beyond 32 bits",
         "{\"main\":{" + complete_record + R"(,"fullscreen":false,"x":2147483648}})"},
        {"a fractional height",
         "{\"main\":{" + complete_record + R"(,"fullscreen":false,"height":2.5}})"},
        {"a number for a flag", "{\"main\":{" + complete_record + R"(,"fullscreen":0}})"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(parse_window_state(c.text)) << c.what;

    // An unknown key is ignored, and x at exactly the smallest 32-bit value is accepted, so that
    // bound is inclusive.
    auto with_extra =
        parse_window_state("{\"main\":{" + complete_record +
                           R"(,"fullscreen":true,"x":-2147483648,"extra":"kept out"}})");
    ASSERT_TRUE(with_extra);
    EXPECT_EQ(with_extra->at("main").x, std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE(with_extra->at("main").fullscreen);
}

TEST(WindowStateFile, SaveCreatesTheFolderAndReplacesTheFileWhole) {
    testsupport::TempDir dir;
    auto path = dir / "config" / "com.example.app" / ".window-state.json";
    // The config and identifier folders do not exist yet, so the save must create them.
    ASSERT_TRUE(save_window_state(path, {{"main", sample()}}));
    EXPECT_EQ(read_all(path), kSampleText);

    SavedWindowState moved = sample();
    moved.x = 300;
    // A second save replaces the whole file: loading it back yields the moved record, not a mix of
    // the two.
    ASSERT_TRUE(save_window_state(path, {{"main", moved}}));
    EXPECT_EQ(load_window_state(path).at("main"), moved);
    // Nothing but the file itself is left in the folder.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(path.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(WindowStateFile, AFailedSaveLeavesNoFileBehind) {
    testsupport::TempDir dir;
    // The target is a folder, so the final rename must fail.
    auto path = dir / ".window-state.json";
    std::filesystem::create_directory(path);
    EXPECT_FALSE(save_window_state(path, {{"main", sample()}}));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The only entry is the folder that blocked the rename, so the failed save removed its
    // temporary file.
    EXPECT_EQ(entries, 1u);
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(WindowStateFile, AMissingOrMalformedFileLoadsAsEmpty) {
    testsupport::TempDir dir;
    EXPECT_TRUE(load_window_state(dir / "missing.json").empty());
    std::ofstream(dir / "bad.json") << "{\"main\": {\"width\": 5";
    // A file cut off mid-record loads as an empty map rather than as a partial one.
    EXPECT_TRUE(load_window_state(dir / "bad.json").empty());
}

TEST(WindowStateFile, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
    testsupport::TempDir dir;
    // Valid JSON of any length: the record, then blanks up to the size.
    auto padded = [](std::size_t size) {
        std::string text = kSampleText;
        // resize pads with spaces, which JSON allows after the value, so every padded file still
        // parses.
        text.resize(size, ' ');
        return text;
    };
    // A file of exactly kMaxWindowStateFileSize bytes is still read and yields its one record.
    std::ofstream(dir / "at-limit.json") << padded(kMaxWindowStateFileSize);
    EXPECT_EQ(load_window_state(dir / "at-limit.json").size(), 1u);

    std::ofstream(dir / "over-limit.json") << padded(kMaxWindowStateFileSize + 1);
    std::ofstream(dir / "two-mib.json") << padded(2 * kMaxWindowStateFileSize);
    // A FIFO, a link to the endless /dev/zero and a folder are all refused without being read,
    // just like files over the limit.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.json");
    std::filesystem::create_directory(dir / "folder.json");
    for (const char* name :
         {"over-limit.json", "two-mib.json", "fifo.json", "zero.json", "folder.json"}) {
        EXPECT_TRUE(load_window_state(dir / name).empty()) << name;
    }
    // A link to a regular file is read like the file.
    std::filesystem::create_symlink("at-limit.json", dir / "link.json");
    // The link's relative target resolves against the link's own folder, to at-limit.json.
    EXPECT_EQ(load_window_state(dir / "link.json").size(), 1u);
}

TEST(WindowStateFile, LivesInTheConfigurationFolderOfTheIdentifier) {
    ::setenv("XDG_CONFIG_HOME", "/tmp/config-base", 1);
    // The path is XDG_CONFIG_HOME, then the identifier, then the file name.
    auto path = window_state_path("com.example.app", kWindowStateFileName);
    ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, "/tmp/config-base/com.example.app/.window-state.json");
}

// One 1920 by 1080 monitor at the origin, given as position then size, as the two-monitor layout
// below shows.
const std::vector<MonitorArea> kOneMonitor{{0, 0, 1920, 1080}};

TEST(WindowStateRules, ACornerOnSomeMonitorAllowsThePosition) {
    struct Case {
        const char* what;
        std::int32_t x, y;
        std::uint32_t width, height;
        std::vector<MonitorArea> monitors;
        bool on;
    };
    const std::vector<MonitorArea> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    // A corner lies at x or x + width and at y or y + height, and a monitor spans from its origin
    // up to but not including origin + size. For example, x -700 plus width 800 gives 100, and y
    // -500 plus height 600 gives 100, so the corner (100, 100) is on the monitor. x 1920 lies just
    // past the edge, while x -800 plus width 800 reaches 0 exactly. In the last case, the 32-bit
    // maximum plus four billion must not wrap back into range.
    const Case cases[] = {
        {"inside", 100, 100, 800, 600, kOneMonitor, true},
        {"only the bottom-right corner on it", -700, -500, 800, 600, kOneMonitor, true},
        {"only the top-right corner on it", -799, 1079, 800, 600, kOneMonitor, true},
        {"top-left at the monitor's right edge", 1920, 0, 800, 600, kOneMonitor, false},
        {"top-left exactly at the origin", 0, 0, 10, 10, kOneMonitor, true},
        {"right corners exactly on the left edge", -800, 0, 800, 600, kOneMonitor, true},
        {"right corners one pixel left of it", -801, 0, 800, 600, kOneMonitor, false},
        {"far away", 5000, 5000, 800, 600, kOneMonitor, false},
        {"on a second monitor", 2000, 100, 800, 600, two, true},
        {"no monitors", 0, 0, 800, 600, {}, false},
        {"edges near the 32-bit limit do not wrap", std::numeric_limits<std::int32_t>::max(),
         std::numeric_limits<std::int32_t>::max(), 4000000000u, 4000000000u, kOneMonitor, false},
    };
    for (const Case& c : cases) {
        SavedWindowState state;
        state.x = c.x;
        state.y = c.y;
        state.width = c.width;
        state.height = c.height;
        EXPECT_EQ(saved_rectangle_on_monitor(state, c.monitors), c.on) << c.what;
    }
}

TEST(WindowStateRules, RestoreAppliesTheFlaggedPropertiesInOrder) {
    SavedWindowState state = sample();
    state.decorated = false;
    state.fullscreen = true;
    std::vector<RestoreStep> expected{SetDecorations{false}, SetOuterPosition{{10, -20}},
                                      SetInnerSize{{1280, 820}}, SetFullscreen{true}};
    // With the default flags the steps come in this order, each applied once: decorations,
    // position, size, then fullscreen. There is no Maximize step because maximized is false.
    EXPECT_EQ(plan_restore(state, WINDOW_STATE_FLAGS, kOneMonitor), expected);
}

TEST(WindowStateRules, AMaximizedWindowGoesToItsPositionFromBeforeTheMove) {
    SavedWindowState state = sample();
    state.maximized = true;
    // A maximized record is placed at prev_x and prev_y (5, 6) rather than at x and y, and
    // Maximize comes after the size.
    std::vector<RestoreStep> expected{SetDecorations{true}, SetOuterPosition{{5, 6}},
                                      SetInnerSize{{1280, 820}}, Maximize{}, SetFullscreen{false}};
    EXPECT_EQ(plan_restore(state, WINDOW_STATE_FLAGS, kOneMonitor), expected);
}

TEST(WindowStateRules, APositionOnNoMonitorIsSkippedAndTheRestApplied) {
    SavedWindowState state = sample();
    state.x = 4000;
    // x 4000 puts every corner at 4000 or at 5280, past the monitor's 1920, so only the position
    // step is dropped.
    std::vector<RestoreStep> expected{SetDecorations{true}, SetInnerSize{{1280, 820}},
                                      SetFullscreen{false}};
    EXPECT_EQ(plan_restore(state, WINDOW_STATE_FLAGS, kOneMonitor), expected);
}

TEST(WindowStateRules, VisibilityIsAppliedOnlyWhenFlagged) {
    SavedWindowState state = sample();
    auto steps = plan_restore(state, WINDOW_STATE_FLAGS, kOneMonitor);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), RestoreStep{Show{}}), 0);
    // With StateFlags{0x3f}, which the test expects to include visibility, Show becomes the last
    // step.
    steps = plan_restore(state, StateFlags{0x3f}, kOneMonitor);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), RestoreStep{Show{}});
}

TEST(WindowStateRules, TheDefaultRecordCountsAsNone) {
    EXPECT_TRUE(is_unset(SavedWindowState{}));
    SavedWindowState hidden;
    // Changing even the visible flag alone makes a record count as set.
    hidden.visible = false;
    EXPECT_FALSE(is_unset(hidden));
    EXPECT_FALSE(is_unset(sample()));
}

TEST(WindowStateRules, ARecordFollowsItsWindowExceptWhileMaximizedOrMinimized) {
    WindowSnapshot window;
    window.inner_size = {1000, 700};
    window.outer_position = {40, 50};
    window.decorated = false;

    SavedWindowState state = sample();
    state.visible = false;
    // Size, position and decoration follow the window; visible stays false even though the
    // snapshot's flag is not read back into the record.
    update_from_window(state, window, WINDOW_STATE_FLAGS);
    EXPECT_EQ(state.width, 1000u);
    EXPECT_EQ(state.height, 700u);
    EXPECT_EQ(state.x, 40);
    EXPECT_EQ(state.y, 50);
    EXPECT_FALSE(state.decorated);
    EXPECT_FALSE(state.visible) << "visibility is not remembered";

    // Closing hides the window first; a hidden window's reported position is stale.
    WindowSnapshot hidden = window;
    hidden.visible = false;
    hidden.outer_position = {0, 0};
    hidden.inner_size = {900, 600};
    SavedWindowState after_close = sample();
    // For a hidden window the position (10, -20) is kept while the size 900 is taken.
    update_from_window(after_close, hidden, WINDOW_STATE_FLAGS);
    EXPECT_EQ(after_close.x, 10);
    EXPECT_EQ(after_close.y, -20);
    EXPECT_EQ(after_close.width, 900u);

    // Whether maximized or minimized, size, position and prev_x are all kept, and only the
    // maximized flag follows the window.
    for (bool maximized : {true, false}) {
        WindowSnapshot parked = window;
        parked.maximized = maximized;
        parked.minimized = !maximized;
        parked.inner_size = {1920, 1080};
        parked.outer_position = {0, 0};
        SavedWindowState kept = sample();
        update_from_window(kept, parked, WINDOW_STATE_FLAGS);
        EXPECT_EQ(kept.maximized, maximized);
        EXPECT_EQ(kept.width, 1280u);
        EXPECT_EQ(kept.x, 10);
        EXPECT_EQ(kept.prev_x, 5);
    }

    WindowSnapshot unsized = window;
    unsized.inner_size = {0, 700};
    SavedWindowState sized = sample();
    // A zero width in the snapshot keeps both saved dimensions, while the position 40 is still
    // taken.
    update_from_window(sized, unsized, WINDOW_STATE_FLAGS);
    EXPECT_EQ(sized.width, 1280u);
    EXPECT_EQ(sized.height, 820u);
    EXPECT_EQ(sized.x, 40);
}

TEST(WindowStateRules, AFreshRecordIsReadFromTheWindow) {
    WindowSnapshot window;
    window.inner_size = {1280, 820};
    window.outer_position = {320, 130};
    // A fresh record takes size and position from the window, with prev_x at 0 and visible set.
    SavedWindowState state = record_from_window(window, WINDOW_STATE_FLAGS);
    EXPECT_EQ(state.width, 1280u);
    EXPECT_EQ(state.x, 320);
    EXPECT_EQ(state.prev_x, 0);
    EXPECT_TRUE(state.visible);
}

TEST(WindowStateRules, AMoveKeepsThePositionFromBefore) {
    SavedWindowState state = sample();
    // A move shifts the old x and y (10, -20) into prev_x and prev_y before storing the new
    // position.
    record_move(state, {100, 200}, WINDOW_STATE_FLAGS);
    EXPECT_EQ(state.prev_x, 10);
    EXPECT_EQ(state.prev_y, -20);
    EXPECT_EQ(state.x, 100);
    EXPECT_EQ(state.y, 200);
    // A report of the same place (a resize, a maximized window's further configure events)
    // must not lose the position from before the move.
    record_move(state, {100, 200}, WINDOW_STATE_FLAGS);
    EXPECT_EQ(state.prev_x, 10);
    // With StateFlags{0x1} the move is not recorded, and x stays 100.
    record_move(state, {7, 7}, StateFlags{0x1});
    EXPECT_EQ(state.x, 100);
}

}  // namespace
}  // namespace platform::services
