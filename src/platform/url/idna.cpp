#include "url/idna.hpp"

#include <idn2.h>

#include <expected>
#include <vector>

#include "url/punycode.hpp"
#include "url/utf8.hpp"

namespace platform::url {

namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') &&
           (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-';
}

// UTS 46 reads these four full stops as label separators.
bool is_label_separator(char32_t cp) {
    return cp == U'.' || cp == U'\u3002' || cp == U'\uFF0E' || cp == U'\uFF61';
}

std::vector<std::string> split_labels(std::string_view domain) {
    std::vector<std::string> labels(1);
    for (size_t pos = 0; pos < domain.size();) {
        const size_t start = pos;
        const char32_t cp = next_code_point(domain, pos);
        if (is_label_separator(cp)) {
            labels.emplace_back();
        } else {
            labels.back().append(domain, start, pos - start);
        }
    }
    return labels;
}

Result<std::string> idn2_failure(int rc) {
    return fail(std::string("invalid international domain name: ") + idn2_strerror(rc));
}

// One label through libidn2's UTS 46 mapping and IDNA checks; the raw libidn2 code on failure.
std::expected<std::string, int> idn2_label_to_ascii(const std::string& label) {
    char* output = nullptr;
    const int rc = idn2_to_ascii_8z(label.c_str(), &output, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (rc != IDN2_OK)
        return std::unexpected(rc);
    std::string result(output);
    idn2_free(output);
    return ascii_lower(result);
}

std::expected<std::string, int> idn2_label_to_unicode(const std::string& ascii_label) {
    char* output = nullptr;
    const int rc = idn2_to_unicode_8z8z(ascii_label.c_str(), &output, 0);
    if (rc != IDN2_OK)
        return std::unexpected(rc);
    std::string result(output);
    idn2_free(output);
    return result;
}

// libidn2 refuses hyphens at the ends of a label and in its third and fourth place, which
// the URL Standard allows (CheckHyphens off). Hyphens are never mapped, so the pieces between
// them are mapped and checked alone and the label is put together and encoded here.
Result<std::string> label_with_hyphens_to_ascii(const std::string& label) {
    std::string unicode;
    size_t start = 0;
    while (true) {
        const size_t hyphen = label.find('-', start);
        const std::string piece = label.substr(start, hyphen - start);
        if (!piece.empty()) {
            auto ascii = idn2_label_to_ascii(piece);
            if (!ascii)
                return idn2_failure(ascii.error());
            auto mapped = idn2_label_to_unicode(*ascii);
            if (!mapped)
                return idn2_failure(mapped.error());
            unicode += *mapped;
        }
        if (hyphen == std::string::npos)
            break;
        unicode += '-';
        start = hyphen + 1;
    }
    if (is_ascii(unicode))
        return ascii_lower(unicode);
    auto encoded = punycode_encode(unicode);
    if (!encoded)
        return fail("international domain label too long");
    return "xn--" + *encoded;
}

// Checked piece by piece, a right-to-left label would escape the bidi rule, which looks at
// the whole label (a leading hyphen breaks it); such labels keep libidn2's refusal.
bool has_right_to_left(std::string_view label) {
    for (size_t pos = 0; pos < label.size();) {
        const char32_t cp = next_code_point(label, pos);
        if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
            (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
            (cp >= 0x1E800 && cp <= 0x1EFFF)) {
            return true;
        }
    }
    return false;
}

Result<std::string> label_to_ascii(const std::string& label) {
    auto ascii = idn2_label_to_ascii(label);
    if (ascii)
        return *ascii;
    const bool hyphen_rule = ascii.error() == IDN2_HYPHEN_STARTEND || ascii.error() == IDN2_2HYPHEN;
    if (hyphen_rule && !starts_with_ace_prefix(label) && !has_right_to_left(label)) {
        return label_with_hyphens_to_ascii(label);
    }
    return idn2_failure(ascii.error());
}

}  // namespace

// libidn2 applies the IDNA2008 hyphen and DNS length rules to whole names, which the URL
// Standard switches off. Labels are therefore handed to it one at a time, and only those that
// need it: an ASCII label is only lower-cased, except that an "xn--" label beside non-ASCII
// ones is checked, since UTS 46 validates the whole name once any label needs mapping.
Result<std::string> domain_to_ascii(std::string_view domain) {
    // The standard's fast path: an ASCII domain is lower-cased and nothing else.
    if (is_ascii(domain)) {
        if (domain.empty())
            return fail("empty host");
        return ascii_lower(domain);
    }

    std::string result;
    bool first = true;
    for (const std::string& label : split_labels(domain)) {
        if (!first)
            result += '.';
        first = false;
        if (is_ascii(label) && !starts_with_ace_prefix(label)) {
            result += ascii_lower(label);
            continue;
        }
        result += TRY(label_to_ascii(label));
    }
    if (result.empty())
        return fail("empty host after IDNA processing");
    return result;
}

}  // namespace platform::url
