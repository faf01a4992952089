/*
 * status_to_json writes compact JSON with "current" before "ready". It writes null when no version
 * is ready and escapes quotes inside version text.
 */
#include "update_status.hpp"

#include <gtest/gtest.h>

namespace {

TEST(UpdateStatus, CompactJsonWithCurrentFirstAndReadyAlwaysPresent) {
    EXPECT_EQ(shell::status_to_json({"1.3.3", std::nullopt}),
              R"({"current":"1.3.3","ready":null})");
    EXPECT_EQ(shell::status_to_json({"1.3.3", "1.4.0-beta.1+b\"7"}),
              R"({"current":"1.3.3","ready":"1.4.0-beta.1+b\"7"})");
}

}  // namespace
