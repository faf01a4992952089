// Text from outside the program (a page's command name, an origin, a refusal that quotes
// them) made fit for one log line. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Printable ASCII as it is and every other byte as \xNN, so that a page cannot start a line of
// its own or hide text from the reader; at most `limit` bytes of `text` are shown, and "..."
// marks a cut.
std::string log_text(std::string_view text, std::size_t limit = 80);

}  // namespace platform
