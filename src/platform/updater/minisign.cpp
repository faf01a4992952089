/*
 * Decodes minisign public-key and signature files and checks an update package against them with
 * libsodium. Both decoders base64-decode the whole file text, split it into lines, then
 * base64-decode single lines into fixed-size byte arrays; every failure gives the same
 * invalid-encoding message. verify_update_package runs the chain in order: decode the key, decode
 * the signature, verify_signature, then check_signed_version. The version rule therefore reads
 * only a trusted comment that the global signature has already covered.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "base/semver.hpp"

namespace platform::updater {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

void ensure_sodium() {
    static std::once_flag once;
    // sodium_init fails only when the system has no random source; verification uses none,
    // so the result does not matter here.
    std::call_once(once, [] {
        if (sodium_init() < 0)
            return;
    });
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // Three bytes per four characters plus slack: 8 characters get a 9-byte buffer, of which at
    // most 6 are filled, and the vector is shrunk to the decoded length afterwards.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters are ignored, and `end` must reach the end of the text, so input where decoding
    // stops early at a stray character is refused instead of giving a shorter value.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

// Lines of a decoded minisign file; a CR before the newline belongs to the line break.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // A trailing newline adds no empty line, but empty lines in between are kept: "a\r\n\nb\n"
    // gives "a", "", "b". The views point into `text`, which must outlive them.
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

std::optional<std::string> decode_file(std::string_view encoded) {
    auto bytes = base64_decode(encoded);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::uint8_t* from) {
    std::memcpy(out.data(), from, N);
}

std::string strip_leading_v(std::string_view text) {
    // Removes every leading 'v', not only one: "vv1.2" becomes "1.2" and "vvv" becomes empty,
    // because the npos from find_first_not_of is clamped to the size.
    text.remove_prefix(std::min(text.find_first_not_of('v'), text.size()));
    return std::string(text);
}

}  // namespace

Result<MinisignPublicKey> decode_public_key(std::string_view encoded) {
    auto file = decode_file(encoded);
    if (!file)
        return fail(std::string(kInvalidEncoding));
    const auto lines = split_lines(*file);
    if (lines.size() < 2)
        return fail(std::string(kInvalidEncoding));
    auto raw = base64_decode(lines[1]);
    // The key line decodes to 42 bytes: the algorithm bytes 'E','d', an 8-byte key identifier at
    // offset 2 and the 32-byte key at offset 10. The first line, the comment, is never read.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
        return fail(std::string(kInvalidEncoding));
    MinisignPublicKey key;
    copy_into(key.key_id, raw->data() + 2);
    copy_into(key.key, raw->data() + 10);
    return key;
}

Result<MinisignSignature> decode_signature(std::string_view encoded) {
    auto file = decode_file(encoded);
    if (!file)
        return fail(std::string(kInvalidEncoding));
    const auto lines = split_lines(*file);
    // Index 0 is an untrusted comment and is not read; 1 holds the signature, 2 the trusted
    // comment, 3 the global signature. Lines after the fourth are ignored.
    if (lines.size() < 4 || !lines[2].starts_with(kTrustedCommentPrefix))
        return fail(std::string(kInvalidEncoding));

    auto raw = base64_decode(lines[1]);
    // 74 bytes: two algorithm bytes, an 8-byte key identifier at offset 2 and the 64-byte
    // signature at offset 10; the second byte picks the algorithm.
    if (!raw || raw->size() != 74 || (*raw)[0] != 'E')
        return fail(std::string(kInvalidEncoding));
    MinisignSignature sig;
    if ((*raw)[1] == 'd')
        sig.algorithm = SignatureAlgorithm::legacy;
    else if ((*raw)[1] == 'D')
        sig.algorithm = SignatureAlgorithm::prehashed;
    else
        return fail(std::string(kInvalidEncoding));
    copy_into(sig.key_id, raw->data() + 2);
    copy_into(sig.signature, raw->data() + 10);

    // Kept without the prefix and without any line break, because the global signature is checked
    // over exactly these bytes.
    sig.trusted_comment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));

    auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64)
        return fail(std::string(kInvalidEncoding));
    copy_into(sig.global_signature, global->data());
    return sig;
}

Result<void> verify_signature(std::span<const std::uint8_t> message,
                              const MinisignSignature& signature, const MinisignPublicKey& key) {
    ensure_sodium();
    // The identifier is compared first so that a package signed by someone else is named as
    // such, not as damaged.
    if (signature.key_id != key.key_id)
        return fail("The signature was created with a different key than the one provided");

    // Legacy signatures cover the package bytes as they are; prehashed ones cover the 64-byte
    // BLAKE2b digest computed here.
    const std::uint8_t* signed_bytes = message.data();
    std::size_t signed_length = message.size();
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    if (signature.algorithm == SignatureAlgorithm::prehashed) {
        crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr,
                           0);
        signed_bytes = digest.data();
        signed_length = digest.size();
    }
    if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes, signed_length,
                                    key.key.data()) != 0)
        return fail("The signature verification failed");

    // The trusted comment is covered by the global signature; without this check the
    // version named in it could be changed freely.
    std::vector<std::uint8_t> global_message(signature.signature.begin(),
                                             signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                    global_message.size(), key.key.data()) != 0)
        return fail("The signature verification failed");
    return {};
}

Result<void> check_signed_version(std::string_view trusted_comment,
                                  std::string_view announced_version, SignedVersion rule) {
    // Walks the TAB-separated parts until one starts with "version:" and drops those 8 characters:
    // "file:a.tar\tversion:v2.0.1" yields "v2.0.1". A bare "version:" yields an empty version,
    // which still counts as present.
    std::optional<std::string_view> signed_version;
    for (std::string_view rest = trusted_comment;;) {
        const std::size_t tab = rest.find('\t');
        std::string_view part = rest.substr(0, tab);
        if (part.starts_with("version:")) {
            signed_version = part.substr(8);
            break;
        }
        if (tab == std::string_view::npos)
            break;
        rest.remove_prefix(tab + 1);
    }

    if (!signed_version) {
        if (rule == SignedVersion::optional)
            return {};
        return fail(
            "The update signature does not specify the version it was signed for, which "
            "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
            "`requireSignedVersion`.");
    }

    auto signed_parsed = SemVer::parse(strip_leading_v(*signed_version));
    auto announced_parsed = SemVer::parse(strip_leading_v(announced_version));
    // When both sides parse as versions after leading 'v's are dropped, they are compared as
    // versions, so "v1.2.0" matches "1.2.0"; if either fails to parse, the original texts must
    // match byte for byte.
    const bool same = signed_parsed && announced_parsed ? *signed_parsed == *announced_parsed
                                                        : *signed_version == announced_version;
    if (same)
        return {};
    return fail("The update was signed for version " + std::string(*signed_version) +
                " but the update endpoint announced version " + std::string(announced_version) +
                ". The endpoint response may have been tampered with to force installing a "
                "different release.");
}

Result<void> verify_update_package(std::span<const std::uint8_t> package,
                                   std::string_view signature_base64,
                                   std::string_view public_key_base64,
                                   std::string_view announced_version, SignedVersion rule) {
    // Each step returns its error at once, and the version rule is applied only after both
    // signatures have verified.
    const MinisignPublicKey key = TRY(decode_public_key(public_key_base64));
    const MinisignSignature signature = TRY(decode_signature(signature_base64));
    TRY_VOID(verify_signature(package, signature, key));
    return check_signed_version(signature.trusted_comment, announced_version, rule);
}

}  // namespace platform::updater
