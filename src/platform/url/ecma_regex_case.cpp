/*
 * Supplies the translator's ignore-case support for property escapes, and the expansion of
 * properties of strings. Every code point is grouped once by its simple case folding. PCRE2 then
 * reports which members of each group a property matches, and the members it misses are added so
 * the property is closed under folding. Properties of strings are expanded from ICU sets into
 * alternations, longest strings first. Both results are kept in mutex-guarded maps, and the
 * case-closure cache holds at most 512 entries.
 */
#include "url/ecma_regex_case.hpp"

// This must come before pcre2.h to select the 8-bit API that pcre2_code and pcre2_match name here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "url/ecma_regex_scanner.hpp"
#include "url/utf8.hpp"

namespace platform::url {

namespace {

// The code points that simple case folding joins, one list per folded form with more than
// one member (the folded form itself included): "K", "k" and KELVIN SIGN, and so on.
const std::vector<std::vector<char32_t>>& folding_classes() {
    // A function-local static, built once on first use by a pass over every code point except the
    // surrogates.
    static const std::vector<std::vector<char32_t>> classes = [] {
        std::map<UChar32, std::vector<char32_t>> by_folding;
        for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
            // Only code points that change under folding are recorded, keyed by the folded form.
            // The folded form is appended afterwards, so each class has at least two members. For
            // example, "K" and KELVIN SIGN both fold to "k", giving {K, KELVIN SIGN, k}.
            if (folded != c)
                by_folding[folded].push_back(static_cast<char32_t>(c));
        }
        std::vector<std::vector<char32_t>> result;
        for (auto& [folded, members] : by_folding) {
            members.push_back(static_cast<char32_t>(folded));
            result.push_back(std::move(members));
        }
        return result;
    }();
    return classes;
}

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The members of the property's folding classes that the property itself leaves out; nullopt
// when PCRE2 does not know the property.
std::optional<std::string> missing_case_variants(std::string_view positive) {
    // Anchoring to one whole character means a match tests exactly one code point. The pattern is
    // compiled without PCRE2_CASELESS, so the property is tested as written.
    const std::string anchored = "^" + std::string(positive) + "\\z";
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(anchored.data()), anchored.size(), PCRE2_UTF,
                      &error_code, &error_offset, nullptr));
    // A pattern PCRE2 cannot compile counts as an unknown property.
    if (!code)
        return std::nullopt;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!data)
        return std::nullopt;
    // Encodes one code point as UTF-8 and reports whether the anchored property matches it.
    const auto has = [&](char32_t c) {
        std::string text;
        append_utf8(text, c);
        return pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                           data.get(), nullptr) >= 0;
    };
    std::string missing;
    // Classes the property does not touch are skipped. In any other class, the members it leaves
    // out are appended. For a class {a, b, c} where only a has the property, b and c are added.
    for (const auto& members : folding_classes()) {
        std::vector<bool> in(members.size());
        bool any = false;
        for (size_t i = 0; i < members.size(); ++i) {
            in[i] = has(members[i]);
            any = any || in[i];
        }
        if (!any)
            continue;
        for (size_t i = 0; i < members.size(); ++i) {
            if (!in[i])
                missing += pcre2_code_point(members[i]);
        }
    }
    // Empty when the property is already closed under folding.
    return missing;
}

CaseClosedSet close_under_folding(std::string_view property) {
    const bool negated = property.starts_with("\\P");
    // Drops the two-character "\p" or "\P" and keeps the "{...}" part.
    const std::string positive = "\\p" + std::string(property.substr(2));
    const auto missing = missing_case_variants(positive);
    // An unknown or already closed property is returned unchanged. An unknown one is left for
    // PCRE2 to refuse.
    if (!missing || missing->empty())
        return {true, std::string(property)};
    if (!negated)
        return {true, positive + *missing};
    // Under "vi" a complement is taken after folding: a character matches only when no
    // member of its folding class has the property.
    return {false, "[^" + positive + *missing + "]"};
}

constexpr std::string_view kPropertiesOfStrings[] = {
    "Basic_Emoji",
    "Emoji_Keycap_Sequence",
    "RGI_Emoji_Modifier_Sequence",
    "RGI_Emoji_Flag_Sequence",
    "RGI_Emoji_Tag_Sequence",
    "RGI_Emoji_ZWJ_Sequence",
    "RGI_Emoji",
};

std::optional<std::string> build_property_of_strings(std::string_view name) {
    // ICU set syntax "[:Name:]". The names are ASCII, so copying char by char gives valid UTF-16.
    std::u16string pattern = u"[:";
    for (char c : name)
        pattern += static_cast<char16_t>(c);
    pattern += u":]";
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<USet, decltype(&uset_close)> set(uset_openEmpty(), &uset_close);
    uset_applyPattern(set.get(), pattern.data(), static_cast<int32_t>(pattern.size()), 0, &status);
    // nullopt when ICU refuses the pattern or has no members for it.
    if (U_FAILURE(status) || uset_isEmpty(set.get()))
        return std::nullopt;
    std::vector<std::pair<size_t, std::string>> strings;
    std::string singles;
    const int32_t count = uset_getItemCount(set.get());
    for (int32_t i = 0; i < count; ++i) {
        UChar32 start = 0;
        UChar32 end = 0;
        // Strings longer than 64 UTF-16 units make uset_getItem report a failure, so nullopt is
        // returned.
        UChar buffer[64];
        status = U_ZERO_ERROR;
        const int32_t length = uset_getItem(set.get(), i, &start, &end, buffer, 64, &status);
        if (U_FAILURE(status))
            return std::nullopt;
        // A length of 0 marks a range of single code points, written as "start-end" bracket
        // contents.
        if (length == 0) {
            singles += pcre2_code_point(static_cast<char32_t>(start));
            if (end != start)
                singles += "-" + pcre2_code_point(static_cast<char32_t>(end));
            continue;
        }
        std::string text;
        size_t code_points = 0;
        for (int32_t at = 0; at < length;) {
            UChar32 c = 0;
            // Decodes surrogate pairs, so the count used for sorting is in code points.
            U16_NEXT(buffer, at, length, c);
            text += pcre2_code_point(static_cast<char32_t>(c));
            ++code_points;
        }
        strings.emplace_back(code_points, std::move(text));
    }
    // Longest first; ICU's order among strings of one length.
    std::vector<size_t> order(strings.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The index tiebreak keeps ICU's order among strings of equal length.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return strings[a].first != strings[b].first ? strings[a].first > strings[b].first : a < b;
    });
    std::string result = "(?:";
    for (size_t index : order)
        result += strings[index].second + "|";
    // Single code points form a final bracket alternative. For strings "ab" and "abc" and single
    // "x", the result is "(?:abc|ab|[x])".
    if (singles.empty()) {
        result.pop_back();
    } else {
        result += "[" + singles + "]";
    }
    return result + ")";
}

}  // namespace

CaseClosedSet case_closed_property(std::string_view property) {
    // Few distinct properties occur; each closure costs a pass over the folding classes.
    static std::mutex mutex;
    static std::map<std::string, CaseClosedSet, std::less<>> cache;
    {
        // The lock is released while the closure is computed. Two threads may then both compute
        // the same property, and emplace keeps the first result.
        std::lock_guard lock(mutex);
        if (auto found = cache.find(property); found != cache.end())
            return found->second;
    }
    CaseClosedSet closed = close_under_folding(property);
    std::lock_guard lock(mutex);
    // Once 512 properties are cached, further results are still returned but not stored.
    if (cache.size() < 512)
        cache.emplace(std::string(property), closed);
    return closed;
}

std::optional<std::string> read_property_of_strings(RegexScanner& scanner) {
    if (scanner.peek() != '\\' || (scanner.peek(1) != 'p' && scanner.peek(1) != 'P') ||
        scanner.peek(2) != '{') {
        return std::nullopt;
    }
    const std::string_view source = scanner.source();
    const size_t start = scanner.position() + 3;
    const size_t end = source.find('}', start);
    // With no closing "}", nullopt leaves the scanner unmoved, so property_escape gets to report
    // the escape.
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = source.substr(start, end - start);
    if (!is_property_of_strings(name))
        return std::nullopt;
    const bool negated = scanner.peek(1) == 'P';
    scanner.move_to(end + 1);
    if (negated) {
        scanner.error("the property of strings " + std::string(name) + " cannot be negated");
        // Empty text with the error set, so callers do not go on to read it as an ordinary
        // property.
        return std::string();
    }
    auto text = property_of_strings(name);
    if (!text) {
        scanner.error("the property of strings " + std::string(name) +
                      " cannot be compiled: ICU has no data for it");
        return std::string();
    }
    return text;
}

bool is_property_of_strings(std::string_view name) {
    return std::find(std::begin(kPropertiesOfStrings), std::end(kPropertiesOfStrings), name) !=
           std::end(kPropertiesOfStrings);
}

std::optional<std::string> property_of_strings(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, std::optional<std::string>, std::less<>> built;
    // The lock is held while the set is built, so each name is built once. A nullopt result is
    // stored too, so ICU is not asked again.
    std::lock_guard lock(mutex);
    if (auto found = built.find(name); found != built.end())
        return found->second;
    auto text = build_property_of_strings(name);
    built.emplace(std::string(name), text);
    return text;
}

}  // namespace platform::url
