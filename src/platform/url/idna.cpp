#include "url/idna.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <cstdint>
#include <vector>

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

// ICU reports every rule it finds broken. These are the rules of the switches that the URL
// Standard turns off, CheckHyphens and VerifyDnsLength, so they never refuse a host.
constexpr uint32_t kErrorsOfSwitchedOffRules =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

std::string describe(uint32_t errors) {
    struct Reason {
        uint32_t bit;
        const char* text;
    };
    static constexpr Reason reasons[] = {
        {UIDNA_ERROR_DISALLOWED, "a disallowed code point"},
        {UIDNA_ERROR_PUNYCODE, "an invalid Punycode label"},
        {UIDNA_ERROR_INVALID_ACE_LABEL, "an invalid \"xn--\" label"},
        {UIDNA_ERROR_LABEL_HAS_DOT, "a label that decodes to a full stop"},
        {UIDNA_ERROR_LEADING_COMBINING_MARK, "a label that begins with a combining mark"},
        {UIDNA_ERROR_BIDI, "a label that breaks the bidi rule"},
        {UIDNA_ERROR_CONTEXTJ, "a joiner out of context"},
    };
    for (const Reason& reason : reasons) {
        if (errors & reason.bit)
            return reason.text;
    }
    return "a label that UTS 46 refuses";
}

// Built once: the UTS 46 object is immutable and ICU allows it to be used from any thread.
const UIDNA* uts46() {
    static const UIDNA* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return instance;
}

using UidnaConversion = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t,
                                    UIDNAInfo*, UErrorCode*);

struct Converted {
    std::string text;
    uint32_t errors;
};

// Runs one of ICU's UTF-8 conversions, growing the buffer once when ICU says it is too small.
// `form` names the result in the failure text ("ASCII", "Unicode").
Result<Converted> convert(UidnaConversion conversion, std::string_view input, size_t capacity,
                          const char* form) {
    const UIDNA* idna = uts46();
    std::vector<char> output(capacity);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            conversion(idna, input.data(), static_cast<int32_t>(input.size()), output.data(),
                       static_cast<int32_t>(output.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            output.resize(static_cast<size_t>(length) + 1);
            continue;
        }
        if (U_FAILURE(status))
            return fail(std::string("invalid international domain name: ") + u_errorName(status));
        return Converted{std::string(output.data(), static_cast<size_t>(length)), info.errors};
    }
    return fail(std::string("invalid international domain name: its ") + form +
                " form does not fit");
}

// Whether any label of the domain, in its Unicode form, begins with "xn--". UTS 46 refuses such
// a label when CheckHyphens is off (since Unicode 15.1); ICU 72 checks it only as part of the
// hyphen rules that the URL Standard switches off. ICU reports an "xn--" start as a hyphen in
// the third and fourth place, so only such domains are decoded again to look.
Result<bool> has_label_decoding_to_ace_prefix(std::string_view ascii) {
    const std::string unicode =
        TRY(convert(uidna_nameToUnicodeUTF8, ascii, ascii.size() + 64, "Unicode")).text;
    size_t start = 0;
    while (start <= unicode.size()) {
        const size_t end = std::min(unicode.find('.', start), unicode.size());
        if (std::string_view(unicode).substr(start, end - start).starts_with("xn--"))
            return true;
        start = end + 1;
    }
    return false;
}

Result<std::string> uts46_to_ascii(std::string_view domain) {
    if (!uts46())
        return fail("international domain names cannot be mapped: ICU's UTS 46 data is missing");
    // ICU takes an explicit length, so every byte of the domain is read.
    Converted ascii =
        TRY(convert(uidna_nameToASCII_UTF8, domain, domain.size() * 4 + 64, "ASCII"));
    if (ascii.errors & ~kErrorsOfSwitchedOffRules)
        return fail("invalid international domain name: it holds " + describe(ascii.errors));
    if ((ascii.errors & UIDNA_ERROR_HYPHEN_3_4) &&
        TRY(has_label_decoding_to_ace_prefix(ascii.text))) {
        return fail(
            "invalid international domain name: it holds a label that decodes to text "
            "beginning \"xn--\"");
    }
    return std::move(ascii.text);
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    if (domain.empty())
        return fail("empty host");
    if (domain.size() > INT32_MAX / 4 - 64)
        return fail("host too long");
    // The standard's shortcut: an ASCII domain is lower-cased and nothing else, "xn--" labels
    // included, which are not decoded or checked.
    std::string ascii = is_ascii(domain) ? ascii_lower(domain) : TRY(uts46_to_ascii(domain));
    if (ascii.empty())
        return fail("empty host after IDNA processing");
    return ascii;
}

}  // namespace platform::url
