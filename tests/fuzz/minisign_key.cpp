// The minisign public-key decoder on any text, taken both as the base64 text it is given and
// as the key file itself: every outcome is a value.
#include "base64.hpp"
#include "fuzz_input.hpp"
#include "updater/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    (void)platform::updater::decode_public_key(text);
    (void)platform::updater::decode_public_key(fuzz::base64_of(text));
    return 0;
}
