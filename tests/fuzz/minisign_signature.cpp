// The minisign signature decoder on any text, taken both as the base64 text it is given and
// as the signature file itself, and the checks that follow it in an update:
// verification against a fixed key and the signed-version rule. A signature made by no one
// must never verify.
#include <array>

#include "base64.hpp"
#include "fuzz_input.hpp"
#include "updater/minisign.hpp"

namespace {

using namespace platform::updater;

const std::array<std::uint8_t, 5> kMessage{'b', 'r', 'i', 'v', 'n'};

void check(std::string_view encoded) {
    auto signature = decode_signature(encoded);
    if (!signature)
        return;
    // The key's identifier is the signature's own, so that the check reaches Ed25519; the key
    // itself (all zero) signs nothing.
    MinisignPublicKey key;
    key.key_id = signature->key_id;
    fuzz::require(!verify_signature(kMessage, *signature, key).has_value(),
                  "a signature by no key does not verify");
    for (auto rule : {SignedVersion::optional, SignedVersion::required}) {
        (void)check_signed_version(signature->trusted_comment, "1.3.3", rule);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    check(text);
    check(fuzz::base64_of(text));
    return 0;
}
