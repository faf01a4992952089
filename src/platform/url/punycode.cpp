/*
 * Encodes one label as Punycode. The label's ASCII code points are copied first, followed by '-'
 * if there are any. Each non-ASCII code point is then added in ascending order of value, as a
 * variable-length base-36 number of insertion steps. adapt retunes the digit thresholds after each
 * addition, and digit maps 0 to 35 onto 'a' to 'z' and then '0' to '9'. A step count that goes
 * past 32 bits ends the encoding with nullopt.
 */
#include "url/punycode.hpp"

#include <cstdint>
#include <vector>

#include "url/utf8.hpp"

namespace platform::url {

namespace {

constexpr uint32_t base = 36;
constexpr uint32_t tmin = 1;
constexpr uint32_t tmax = 26;
constexpr uint32_t skew = 38;
constexpr uint32_t damp = 700;
constexpr uint32_t initial_bias = 72;
constexpr uint32_t initial_n = 128;

// For example, 27 maps to '1'.
char digit(uint32_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

// For example, a first call with delta 1400 and one point gives 1400 / 700 = 2, then 2 + 2 = 4.
// That is below (35 * 26) / 2 = 455, so the result is 36 * 4 / 42 = 3.
uint32_t adapt(uint32_t delta, uint32_t points, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > ((base - tmin) * tmax) / 2) {
        delta /= base - tmin;
        k += base;
    }
    return k + (base - tmin + 1) * delta / (delta + skew);
}

}  // namespace

std::optional<std::string> punycode_encode(std::string_view label) {
    std::vector<uint32_t> input;
    // next_code_point moves pos past the code point it reads, which is why the loop has no
    // increment of its own.
    for (size_t pos = 0; pos < label.size();)
        input.push_back(next_code_point(label, pos));

    std::string output;
    for (uint32_t cp : input) {
        if (cp < 0x80)
            output += static_cast<char>(cp);
    }
    const auto basic = static_cast<uint32_t>(output.size());
    uint32_t handled = basic;
    // The '-' separator is written only when there was at least one ASCII code point.
    if (basic > 0)
        output += '-';

    uint32_t n = initial_n;
    uint64_t delta = 0;
    uint32_t bias = initial_bias;
    while (handled < input.size()) {
        // Finds the smallest code point not yet encoded, which is the next one to insert.
        uint32_t m = UINT32_MAX;
        for (uint32_t cp : input) {
            if (cp >= n && cp < m)
                m = cp;
        }
        // Skipping from n to m costs one step for each of the handled + 1 insertion positions. For
        // "ü" (U+00FC), that is (252 - 128) * 1 = 124.
        delta += static_cast<uint64_t>(m - n) * (handled + 1);
        if (delta > UINT32_MAX)
            return std::nullopt;
        n = m;
        for (uint32_t cp : input) {
            // Each code point already below n is one position further along, so it adds a step.
            if (cp < n && ++delta > UINT32_MAX)
                return std::nullopt;
            if (cp != n)
                continue;
            auto q = static_cast<uint32_t>(delta);
            for (uint32_t k = base;; k += base) {
                // The threshold is bias subtracted from k, clamped to the range 1..26. For "ü",
                // with bias 72, the delta 124 is written as 't' and 'd' with threshold 1, then
                // 'a', giving "tda".
                const uint32_t t = k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
                if (q < t)
                    break;
                output += digit(t + (q - t) % (base - t));
                q = (q - t) / (base - t);
            }
            output += digit(q);
            // Only the first adaptation after the ASCII part divides by damp.
            bias = adapt(static_cast<uint32_t>(delta), handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        // Moves past the code point just inserted before searching for the next larger one.
        ++delta;
        ++n;
    }
    return output;
}

}  // namespace platform::url
