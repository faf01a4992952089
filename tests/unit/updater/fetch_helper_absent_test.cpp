// A program whose HTTP helper cannot be had: built twice, each in a folder of its own, one
// with no helper beside it or in the installed place, one with a "brivan-fetch" that is not
// executable. Each request fails with the reason, and leaves no child or descriptor.
#include <gtest/gtest.h>

#include <string>

#include "helper_processes.hpp"
#include "updater/fetch_helper.hpp"
#include "updater/http.hpp"

namespace {

using namespace platform::updater;

TEST(AbsentHelper, EachRequestFailsWithTheReason) {
    const auto sockets = updater_test::unix_sockets();
    const std::string url = "https://localhost:1/latest.json";
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        auto response = http_get(url, RequestSettings{}, "application/json", 1 << 20);
        ASSERT_FALSE(response) << "status " << response->status;
        EXPECT_TRUE(response.error().message.starts_with("error sending request for url (" + url +
                                                         "): " + BRIVAN_HELPER_FAILURE))
            << response.error().message;
        EXPECT_FALSE(updater_test::has_children());
        EXPECT_EQ(updater_test::unix_sockets(), sockets);
    }
}

}  // namespace
