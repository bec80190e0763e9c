#pragma once

// The chat's help text, and the filter that turns its command lines into the
// matching rows of the command palette.

#include <string_view>
#include <vector>

namespace mirelo::presentation {

// The whole help text: 40 lines, no line feed after the last.
extern const std::string_view kHelpText;

// The command lines matching `query` (leading "/" removed, lower-cased), the
// best matches first; every command line for an empty query.
std::vector<std::string_view> help_overlay_text(std::string_view query);

}  // namespace mirelo::presentation
