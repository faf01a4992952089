// How deeply JSON from outside the program may nest, and a check of it that runs before any
// parser builds a tree. Any thread.
//
// The parser itself and the tree's destructor are iterative, but copying, comparing and
// writing a tree recurse once per level, so a tree nested as deep as its text allows would
// overflow a thread's stack. Refusing deep text before parsing keeps every later use of the
// tree within a small, fixed depth.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.hpp"

namespace platform {

// Far beyond any record the program reads (a manifest nests four levels, a page command's
// arguments a handful), and shallow enough for a 256 KiB thread stack.
inline constexpr std::size_t kMaxJsonNesting = 128;

// Fails with "JSON nested deeper than <limit> levels at byte <offset>" when the arrays and
// objects of `text` nest deeper than `limit` (the outermost one is level 1). One pass, no
// recursion. Text that is not JSON is not judged here beyond its nesting: the parser that
// follows reports it.
Result<void> check_json_nesting(std::string_view text, std::size_t limit = kMaxJsonNesting);

}  // namespace platform
