/*
 * These tests check StateStore. The first manage of a type wins and a second manage returns false.
 * try_get returns null for a type never registered. get on such a type ends the process with a
 * message naming the type, namespace and template argument included.
 */
#include <gtest/gtest.h>

#include "app/state_store.hpp"

namespace state_store_test {

struct Registered {
    int value = 0;
};
// A class template inside a named namespace makes the message spell the full name with "<int>".
template <typename T>
struct NeverRegistered {};

TEST(StateStore, AMissingStateEndsTheProgramNamingItsTypeAsWritten) {
    platform::StateStore store;
    ASSERT_TRUE(store.manage(Registered{7}));
    EXPECT_FALSE(store.manage(Registered{8}));
    EXPECT_EQ(store.get<Registered>().value, 7);
    EXPECT_EQ(store.try_get<NeverRegistered<int>>(), nullptr);

    EXPECT_DEATH(store.get<NeverRegistered<int>>(),
                 "state not managed: `state_store_test::NeverRegistered<int>` was asked for "
                 "before it was registered");
}

}  // namespace state_store_test
