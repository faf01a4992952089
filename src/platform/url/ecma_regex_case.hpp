// What JavaScript's "i" flag (with "v") makes of property escapes, and the properties of
// strings of the "v" flag, in PCRE2 syntax. PCRE2 ignores case for literal characters and
// ranges but never for \p and \P, and knows no properties of strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/ecma_regex_scanner.hpp"

namespace platform::url {

// A class operand in PCRE2 form: bracket contents ("\p{Ll}\x{212a}") that can join others in
// one PCRE2 class, or a whole expression that matches one element.
struct CaseClosedSet {
    bool bracketable = true;
    std::string text;
};

// The property escape `property` ("\p{Ll}", "\P{sc:Greek}", as PCRE2 spells it) closed under
// simple case folding: it matches a character when its folding matches the folding of one of
// the property's members, as under JavaScript's "vi" flags. An unknown property comes back as
// it is, for PCRE2 to refuse.
CaseClosedSet case_closed_property(std::string_view property);

// At "\p{" or "\P{" naming a property of strings: reads it and gives its expression, or an
// empty text with the scanner's error set ("\P{RGI_Emoji}" is refused, as in JavaScript).
// nullopt, the scanner unmoved, for any other escape.
std::optional<std::string> read_property_of_strings(RegexScanner& scanner);

// JavaScript's \w under "vi": the ASCII word characters and the two that fold into them
// (LATIN SMALL LETTER LONG S and KELVIN SIGN), as bracket contents.
inline constexpr std::string_view kCaselessWordCharacters = "\\w\\x{17f}\\x{212a}";

// Whether `name` is one of the "v" flag's properties of strings ("RGI_Emoji", ...).
bool is_property_of_strings(std::string_view name);

// The property of strings as an alternation, longest strings first as JavaScript tries them,
// then its single code points; nullopt when ICU has no data for it.
std::optional<std::string> property_of_strings(std::string_view name);

}  // namespace platform::url
