#include "base/log_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// What a page controls (a command name, an Origin header) reaches a log line only as one line
// of plain text that cannot pass for another.
TEST(LogText, KeepsPageTextOnOneVisibleLineOfBoundedLength) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string shown;
    };
    const Case cases[] = {
        {"plugin:process|exit", 80, "plugin:process|exit"},
        {"", 80, ""},
        {"a\nbridge refused", 80, "a\\x0abridge refused"},
        {"cr\r\ttab", 80, "cr\\x0d\\x09tab"},
        // A backslash is escaped too, so that a page's own "\x0a" is not read as an escape.
        {"\\x0a", 80, "\\x5cx0a"},
        {std::string("nul\0end", 7), 80, "nul\\x00end"},
        {"\x1b[2J", 80, "\\x1b[2J"},
        {"\x7f", 80, "\\x7f"},
        {"caf\xc3\xa9", 80, "caf\\xc3\\xa9"},
        {"abcdef", 3, "abc..."},
        {"abc", 3, "abc"},
        {std::string(10000, 'x'), 80, std::string(80, 'x') + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(platform::log_text(c.text, c.limit), c.shown);
    }
}

}  // namespace
