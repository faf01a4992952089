/*
 * Checks that RecentNavigations hands each remembered navigation to exactly one take for its URL,
 * newest first, and that it drops the oldest entry once more than kLimit are held.
 */
#include "ui/recent_navigations.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Builds a requester that differs only in its gesture flag, so a test can tell which of two
// navigations to the same URL was handed back.
NavigationRequester with_gesture(bool gesture) {
    return {gesture, std::nullopt, {}};
}

TEST(RecentNavigations, EachNavigationVouchesForOneDownloadTheLatestFirst) {
    RecentNavigations recent;
    recent.remember("https://example.com/a", with_gesture(false));
    recent.remember("https://example.com/b", with_gesture(false));
    recent.remember("https://example.com/a", with_gesture(true));

    auto first = recent.take("https://example.com/a");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->user_gesture);
    auto second = recent.take("https://example.com/a");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->user_gesture);
    EXPECT_FALSE(recent.take("https://example.com/a"));
    EXPECT_TRUE(recent.take("https://example.com/b"));
    EXPECT_FALSE(recent.take("https://example.com/c"));
}

TEST(RecentNavigations, APageCannotGrowTheListPastItsLimit) {
    RecentNavigations recent;
    recent.remember("https://example.com/first", with_gesture(true));
    // With the first entry this remembers kLimit + 1 navigations, so the first is evicted while 0
    // and kLimit - 1 remain.
    for (std::size_t i = 0; i < RecentNavigations::kLimit; ++i)
        recent.remember("https://example.com/" + std::to_string(i), with_gesture(false));
    EXPECT_FALSE(recent.take("https://example.com/first")) << "the oldest goes first";
    EXPECT_TRUE(recent.take("https://example.com/0"));
    EXPECT_TRUE(
        recent.take("https://example.com/" + std::to_string(RecentNavigations::kLimit - 1)));
}

}  // namespace
}  // namespace platform
