#pragma once

// The chat's help text, and the filter that turns its command lines into the
// matching rows of the command palette.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo::presentation {

// The whole help text: 40 lines, no line feed after the last.
extern const std::string_view kHelpText;

// The help text split at its line feeds (40 lines, empty ones included).
std::span<const std::string_view> help_text_lines();

// `text` in lower case by the full Unicode mapping (İ becomes i + U+0307, a
// word-final Σ becomes ς). Ill-formed bytes read as U+FFFD.
std::string lower_case(std::string_view text);

// A command line of the help text with how well it matches a query: 0 the
// command's name starts with the query, 1 the name holds it, 2 the name holds
// its characters in order, 3 the line holds it, 4 the line holds its
// characters in order.
struct RankedLine {
  int rank = 0;
  std::string_view line;
  bool operator==(const RankedLine&) const = default;
};

// Walks lines from the first on and hands out, one per call, the next command
// line (one starting with "/") that matches the query; lines that do not
// match are skipped.
class CommandHelpFilter {
 public:
  // `query` must already be prepared: leading "/" removed and lower-cased.
  // Both the lines and the query must outlive the filter.
  CommandHelpFilter(std::span<const std::string_view> lines, std::string_view query)
      : lines_(lines), query_(query) {}

  // The next ranked line, or none when the lines are used up.
  std::optional<RankedLine> next();

 private:
  std::span<const std::string_view> lines_;
  std::string_view query_;
  std::size_t position_ = 0;
};

inline CommandHelpFilter filter_command_help(std::span<const std::string_view> lines, std::string_view query) {
  return CommandHelpFilter(lines, query);
}

// The command lines matching `query` (leading "/" removed, lower-cased, not
// trimmed), the best matches first and equal ranks in help-text order; every
// command line for an empty query. The lines are the help text's own.
std::vector<std::string_view> help_overlay_text(std::string_view query);

}  // namespace mirelo::presentation
