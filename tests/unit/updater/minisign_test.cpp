// Package verification against signatures made by the real minisign tool.
#include <gtest/gtest.h>

#include <string>

#include "signing.hpp"
#include "updater/minisign.hpp"

namespace {

using namespace platform::updater;
using updater_test::SignatureKind;
using updater_test::TestSigner;

// Tests minisign-style update verification. A parameterized suite runs each package check under
// both the prehashed and the legacy algorithm, signing with one shared TestSigner and verifying
// through verify_update_package. Two plain tests check the decoding of malformed data and the
// signed-version rule on its own. Signatures are made at run time, so each case pairs a signature
// with the exact bytes and trusted comment it covers. Error texts are compared word for word, so
// these strings must follow the library's messages.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The package is 100011 bytes, so the flipped-byte test reaches the start, the middle and the end
// of a large input rather than a tiny one.
const std::string kPackage = std::string(100000, 'p') + "the package";
const std::string kOtherVersionText =
    "The update was signed for version 1.4.0 but the update endpoint announced version 1.4.1. "
    "The endpoint response may have been tampered with to force installing a different release.";
const std::string kRequiredText =
    "The update signature does not specify the version it was signed for, which "
    "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
    "`requireSignedVersion`.";

class MinisignVerification : public ::testing::TestWithParam<SignatureKind> {
protected:
    // A function-local static creates the key pair once and shares it across every test in the
    // suite. Signatures from any other TestSigner therefore fail the key check in verify().
    static TestSigner& signer() {
        static TestSigner instance;
        return instance;
    }
    // The defaults, announced version 1.4.0 and the optional rule, match the version most tests
    // put in the trusted comment.
    platform::Result<void> verify(const std::string& package, const std::string& signature,
                                  const std::string& version = "1.4.0",
                                  SignedVersion rule = SignedVersion::optional) {
        return verify_update_package(bytes_of(package), signature, signer().public_key(), version,
                                     rule);
    }
};

TEST_P(MinisignVerification, AGoodPackageVerifies) {
    // Trusted comments hold tab-separated key:value fields, and the decoded comment must come back
    // byte for byte.
    const auto signature = signer().sign(kPackage, "timestamp:1\tversion:1.4.0", GetParam());
    auto result = verify(kPackage, signature);
    EXPECT_TRUE(result) << result.error().message;
    auto decoded = decode_signature(signature);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->algorithm, GetParam() == SignatureKind::legacy
                                      ? SignatureAlgorithm::legacy
                                      : SignatureAlgorithm::prehashed);
    EXPECT_EQ(decoded->trusted_comment, "timestamp:1\tversion:1.4.0");
}

TEST_P(MinisignVerification, OneFlippedByteFails) {
    const auto signature = signer().sign(kPackage, "version:1.4.0", GetParam());
    // For the 100011-byte package the offsets are 0, 50005 and 100010. XOR with 0x01 flips only
    // the lowest bit there, the smallest possible change.
    for (std::size_t at : {std::size_t{0}, kPackage.size() / 2, kPackage.size() - 1}) {
        std::string damaged = kPackage;
        damaged[at] ^= 0x01;
        auto result = verify(damaged, signature);
        ASSERT_FALSE(result) << at;
        EXPECT_EQ(result.error().message, "The signature verification failed");
    }
    // Removing the last byte must also fail, so a shorter input is rejected, not just changed
    // bytes.
    auto truncated = verify(kPackage.substr(0, kPackage.size() - 1), signature);
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().message, "The signature verification failed");
}

TEST_P(MinisignVerification, AnotherKeyIsNamedBeforeAnySignatureCheck) {
    // A fresh TestSigner has its own key pair, so its key identifier differs from the shared
    // signer's.
    TestSigner other;
    // Damaged bytes too: the key identifier is checked first, so its text wins.
    const auto signature = other.sign(kPackage, "version:1.4.0", GetParam());
    auto result = verify(kPackage + "x", signature);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "The signature was created with a different key than the one provided");
}

TEST_P(MinisignVerification, TheSignedVersionMustBeTheAnnouncedOne) {
    // Two version fields are signed. Only the first one counts, as the rule test below also shows
    // with 1.4.0 and 2.0.0.
    const auto signature = signer().sign(
        kPackage, "timestamp:1700000000\tfile:app.AppImage\tversion:1.4.0\tversion:9.9.9",
        GetParam());
    EXPECT_TRUE(verify(kPackage, signature, "1.4.0"));
    // A leading "v" on the announced version still matches the signed 1.4.0.
    EXPECT_TRUE(verify(kPackage, signature, "v1.4.0"));
    auto result = verify(kPackage, signature, "1.4.1");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kOtherVersionText);
}

TEST_P(MinisignVerification, AVersionlessSignatureDependsOnTheSetting) {
    // The comment has no version field, so only the required rule turns it into an error.
    const auto signature = signer().sign(kPackage, "timestamp:1\tfile:app.AppImage", GetParam());
    EXPECT_TRUE(verify(kPackage, signature, "1.4.0", SignedVersion::optional));
    auto result = verify(kPackage, signature, "1.4.0", SignedVersion::required);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kRequiredText);
}

TEST_P(MinisignVerification, AnEditedTrustedCommentFailsTheGlobalSignature) {
    const auto signature = signer().sign(kPackage, "version:1.4.1", GetParam());
    auto decoded = decode_signature(signature);
    ASSERT_TRUE(decoded);
    // The comment is replaced after signing while the package bytes stay intact. The global
    // signature covers the trusted comment, so the lower-level verify_signature must reject it.
    decoded->trusted_comment = "version:1.4.0";
    auto key = decode_public_key(signer().public_key());
    ASSERT_TRUE(key);
    auto result = verify_signature(bytes_of(kPackage), *decoded, *key);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "The signature verification failed");
}

INSTANTIATE_TEST_SUITE_P(BothAlgorithms, MinisignVerification,
                         ::testing::Values(SignatureKind::prehashed, SignatureKind::legacy),
                         [](const auto& param) {
                             // Suffixes for the generated test names, one per algorithm.
                             return param.param == SignatureKind::legacy ? "Legacy" : "Prehashed";
                         });

TEST(MinisignDecoding, UnreadableDataIsAnEncodingError) {
    TestSigner signer;
    const std::string good_signature = signer.sign("x", "version:1.0.0");
    const std::string sig_file =
        "untrusted comment: c\n" + std::string("RUQ=") + "\ntrusted comment: t\nAAAA\n";
    const std::string cases[] = {
        "not base64!",
        updater_test::base64("only one line"),
        updater_test::base64(sig_file),  // a signature line of the wrong length
        updater_test::base64("untrusted comment: c\nRWQ=\n"),
    };
    for (const auto& text : cases) {
        auto key = decode_public_key(text);
        ASSERT_FALSE(key) << text;
        EXPECT_EQ(key.error().message, "Invalid encoding in minisign data");
        auto sig = decode_signature(text);
        ASSERT_FALSE(sig) << text;
        EXPECT_EQ(sig.error().message, "Invalid encoding in minisign data");
    }
    // Line 3 must be the trusted comment.
    std::string file = updater_test::from_base64(good_signature);
    ASSERT_TRUE(decode_signature(updater_test::base64(file)));
    // find returns the newline, and +1 skips it, so the 7 letters of "trusted" become "comment".
    // The third line then no longer starts with the trusted-comment prefix.
    file.replace(file.find("\ntrusted comment: ") + 1, 7, "comment");
    auto sig = decode_signature(updater_test::base64(file));
    ASSERT_FALSE(sig);
    EXPECT_EQ(sig.error().message, "Invalid encoding in minisign data");
}

TEST(SignedVersionRule, ComparesParsedVersionsOrExactText) {
    struct Case {
        const char* comment;
        const char* announced;
        bool accepted;
    } cases[] = {
        {"version:1.4.0", "1.4.0", true},
        {"version:v1.4.0", "1.4.0", true},
        {"version:1.4.0+b", "1.4.0", false},
        {"version:1.4.0-rc.1", "1.4.0-rc.1", true},
        {"version:nightly", "nightly", true},
        {"version:nightly", "1.4.0", false},
        {"a\tversion:1.4.0\tversion:2.0.0", "1.4.0", true},
        {"a\tversion:2.0.0\tversion:1.4.0", "1.4.0", false},
        {"myversion:2.0.0", "1.4.0", true},
    };
    for (const auto& c : cases) {
        // Only whether a value is present is checked; the refusal text is checked once below.
        EXPECT_EQ(check_signed_version(c.comment, c.announced, SignedVersion::optional).has_value(),
                  c.accepted)
            << c.comment << " / " << c.announced;
    }
    auto refused = check_signed_version("version:1.4.0", "1.4.1", SignedVersion::optional);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kOtherVersionText);
}

}  // namespace
