// Character classes in the syntax of JavaScript's "v" flag: nested classes, "&&"
// intersection, "--" subtraction and \q{} strings, which PCRE2 10.42 lacks, written as
// PCRE2 groups and lookaheads that match the same.
#pragma once

#include <string>

#include "url/ecma_regex_scanner.hpp"

namespace platform::url {

// Reads the class whose "[" the scanner has just passed, up to and including its "]". On a
// syntax error the scanner holds the error and the result is meaningless. With
// `ignore_case`, property escapes and \w are closed under case folding as JavaScript's "i"
// flag closes them; PCRE2's caseless mode does the same for the rest.
std::string translate_character_class(RegexScanner& scanner, bool ignore_case);

}  // namespace platform::url
