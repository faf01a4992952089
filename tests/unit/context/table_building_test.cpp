// The values parsed while the context is built: a version, a glob or an origin pattern that
// does not parse makes the build fail with a message naming it.
#include <gtest/gtest.h>

#include <string>

#include "table_building.hpp"

namespace {

// Each failure message must quote the rejected value in double quotes, so a bad entry can be found
// from the message alone.
TEST(TableBuilding, FailuresNameTheValue) {
    // A two-part version is rejected; the three-part "1.3.3" below parses and prints back
    // unchanged.
    const auto version = context::build::package_version("1.3");
    ASSERT_FALSE(version.has_value());
    EXPECT_NE(version.error().message.find("\"1.3\""), std::string::npos)
        << version.error().message;

    // The glob ends in a lone backslash, which escapes nothing.
    const auto glob = context::build::label_glob("main\\");
    ASSERT_FALSE(glob.has_value());
    EXPECT_NE(glob.error().message.find("\"main\\\""), std::string::npos) << glob.error().message;

    // The port 99999 is above 65535, so the pattern fails to parse.
    const auto origin = context::build::origin_pattern("https://brivan.app:99999/*");
    ASSERT_FALSE(origin.has_value());
    EXPECT_NE(origin.error().message.find("\"https://brivan.app:99999/*\""), std::string::npos)
        << origin.error().message;
}

TEST(TableBuilding, ValuesThatParse) {
    const auto version = context::build::package_version("1.3.3");
    ASSERT_TRUE(version.has_value()) << version.error().message;
    EXPECT_EQ(version->to_string(), "1.3.3");

    // allow_permission fills only the allow list and deny_permission fills only the deny list,
    // each with the one command given.
    const auto permission = context::build::allow_permission("allow-set-unread", "set_unread");
    EXPECT_EQ(permission.identifier, "allow-set-unread");
    EXPECT_EQ(permission.allow, std::vector<std::string>{"set_unread"});
    EXPECT_TRUE(permission.deny.empty());
    const auto denial = context::build::deny_permission("deny-set-unread", "set_unread");
    EXPECT_TRUE(denial.allow.empty());
    EXPECT_EQ(denial.deny, std::vector<std::string>{"set_unread"});

    // Members keep the order they were given in and are not sorted. The identifier is "default"
    // and the description is empty.
    const auto group = context::build::default_group({"allow-b", "allow-a"});
    EXPECT_EQ(group.identifier, "default");
    EXPECT_EQ(group.description, "");
    EXPECT_EQ(group.members, (std::vector<std::string>{"allow-b", "allow-a"}));
}

}  // namespace
