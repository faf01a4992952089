#include <gtest/gtest.h>

#include "setup.hpp"

namespace {

TEST(StartHidden, OnlyTheExactArgumentHidesTheWindow) {
    struct Case {
        std::vector<std::string> args;
        bool hidden;
    };
    const Case cases[] = {
        {{"brivan-desktop"}, false},
        {{"brivan-desktop", "--hidden"}, true},
        {{"brivan-desktop", "--verbose", "x", "--hidden"}, true},
        // The program name counts as an argument too.
        {{"--hidden"}, true},
        {{"brivan-desktop", "--HIDDEN"}, false},
        {{"brivan-desktop", "--hidden=1"}, false},
        {{"brivan-desktop", "-hidden"}, false},
        {{"brivan-desktop", "--hidden "}, false},
        {{"brivan-desktop", std::string("--hidden\0", 9)}, false},
        // Bytes that are no UTF-8 text never count and never stop the start.
        {{"brivan-desktop", "\xff\xfe--hidden"}, false},
        {{"brivan-desktop", "\xff\xfe", "--hidden"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(shell::start_hidden(c.args), c.hidden);
    }
}

}  // namespace
