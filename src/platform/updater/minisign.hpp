// Minisign public keys and signatures (Ed25519), checked with libsodium. A package is
// accepted only when its signature was made by the configured key and verifies over the
// package bytes, and when the signed trusted comment does not name another version.
// Any thread; verification holds no state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace platform::updater {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class SignatureAlgorithm {
    legacy,     // "Ed": Ed25519 over the message itself
    prehashed,  // "ED": Ed25519 over the message's BLAKE2b-512 digest
};

struct MinisignSignature {
    SignatureAlgorithm algorithm = SignatureAlgorithm::prehashed;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

enum class SignedVersion { optional, required };

// `encoded` is the base64 text of a whole public-key file (comment line, key line).
Result<MinisignPublicKey> decode_public_key(std::string_view encoded);

// `encoded` is the base64 text of a whole signature file (four lines).
Result<MinisignSignature> decode_signature(std::string_view encoded);

// Checks, in this order: the key identifier, the signature over the message, the global
// signature over the signature and trusted comment.
Result<void> verify_signature(std::span<const std::uint8_t> message,
                              const MinisignSignature& signature, const MinisignPublicKey& key);

// The version named by a "version:" part of the trusted comment (TAB-separated parts; the
// first such part counts) must be the announced version.
Result<void> check_signed_version(std::string_view trusted_comment,
                                  std::string_view announced_version, SignedVersion rule);

// The whole check an update package passes before it is kept or installed.
Result<void> verify_update_package(std::span<const std::uint8_t> package,
                                   std::string_view signature_base64,
                                   std::string_view public_key_base64,
                                   std::string_view announced_version, SignedVersion rule);

}  // namespace platform::updater
