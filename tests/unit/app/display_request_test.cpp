/*
 * These cases check display_argument, which finds the --display value on a command line. The value
 * can come as "--display value" or "--display=value", and the last one wins. The first argument is
 * skipped, and nothing after "--" is read. A missing or empty value, or a near-miss spelling,
 * gives no display.
 */
#include <gtest/gtest.h>

#include "app/display_request.hpp"

namespace {

struct ArgumentCase {
    std::vector<std::string> args;
    // An empty optional means the command line asks for no display.
    std::optional<std::string> expected;
};

class DisplayArgument : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(DisplayArgument, ReadsGtksOwnOptionAsGLibDoes) {
    EXPECT_EQ(platform::display_argument(GetParam().args), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayArgument,
    ::testing::Values(ArgumentCase{{"brivan", "--display", ":7"}, ":7"},
                      ArgumentCase{{"brivan", "--hidden", "--display=:7"}, ":7"},
                      ArgumentCase{{"brivan", "--display=:7", "--display", ":8"}, ":8"},
                      // The value is the next argument whatever it looks like.
                      ArgumentCase{{"brivan", "--display", "--hidden"}, "--hidden"},
                      ArgumentCase{{"brivan"}, std::nullopt},
                      // The program's own name is never an option.
                      ArgumentCase{{"--display=:7"}, std::nullopt},
                      ArgumentCase{{"brivan", "--display"}, std::nullopt},
                      ArgumentCase{{"brivan", "--display="}, std::nullopt},
                      ArgumentCase{{"brivan", "--displays=:7", "-display", ":7", "--DISPLAY=:7"},
                                   std::nullopt},
                      ArgumentCase{{"brivan", "--", "--display", ":7"}, std::nullopt},
                      ArgumentCase{{"brivan", "--display", ":7", "--", "--display=:8"}, ":7"}));

}  // namespace
