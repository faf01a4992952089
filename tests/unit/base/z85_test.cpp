/*
 * Checks the Z85 encoder: the published reference vector, refusal of inputs whose length is not a
 * multiple of four, the shape of keys made from random bytes, and the two extreme values of one
 * four-byte group. Every four input bytes become five characters drawn from the 85-character
 * alphabet listed in the key test.
 */
#include "base/z85.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "base/random.hpp"

namespace {

TEST(Z85, EncodesTheReferenceVector) {
    // ZeroMQ RFC 32's own example.
    const std::array<std::uint8_t, 8> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(platform::z85_encode(bytes), "HelloWorld");
}

TEST(Z85, RefusesLengthsThatAreNotMultiplesOfFour) {
    // Three bytes cannot fill a four-byte group, so the encoder returns an empty optional instead
    // of a string.
    const std::array<std::uint8_t, 3> bytes{1, 2, 3};
    EXPECT_FALSE(platform::z85_encode(bytes).has_value());
}

TEST(Z85, SixteenRandomBytesMakeATwentyCharacterKey) {
    const std::string alphabet =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::set<std::string> keys;
    for (int i = 0; i < 8; ++i) {
        std::array<std::uint8_t, 16> bytes{};
        ASSERT_TRUE(platform::fill_random(bytes));
        auto key = platform::z85_encode(bytes);
        ASSERT_TRUE(key);
        // 16 bytes make four groups, and four groups of five characters give 20 characters.
        EXPECT_EQ(key->size(), 20u);
        EXPECT_EQ(key->find_first_not_of(alphabet), std::string::npos);
        keys.insert(*key);
    }
    // Eight draws of 16 random bytes are expected to give eight distinct keys; a repeat would
    // suggest the bytes are not random.
    EXPECT_EQ(keys.size(), 8u);
}

TEST(Z85, AllOnesAndAllZeros) {
    const std::array<std::uint8_t, 4> zeros{0, 0, 0, 0};
    const std::array<std::uint8_t, 4> ones{0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(platform::z85_encode(zeros), "00000");
    EXPECT_EQ(platform::z85_encode(ones), "%nSc0");
}

}  // namespace
