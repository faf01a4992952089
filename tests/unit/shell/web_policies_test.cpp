#include "web_policies.hpp"

#include <gtest/gtest.h>

namespace {

using platform::PermissionAnswer;
using platform::PermissionRequestKind;

TEST(PermissionPolicy, CaptureIsGrantedAndEverythingElsePassedOn) {
    for (int byte = 0; byte < 256; ++byte) {
        auto answer = shell::handle_permission_request(static_cast<PermissionRequestKind>(byte));
        bool capture = byte == 0 || byte == 1 || byte == 5;
        EXPECT_EQ(answer, capture ? PermissionAnswer::permit : PermissionAnswer::pass_on) << byte;
    }
}

}  // namespace
