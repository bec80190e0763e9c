#pragma once

// The plain texts of styled lines, for comparing drawn lines in tests.

#include <string>
#include <vector>

#include "tui/text.hpp"

namespace mirelo::testing {

inline std::string text_of(const tui::Line& line) {
  std::string text;
  for (const tui::Span& span : line.spans) text += span.content;
  return text;
}

inline std::vector<std::string> texts(const std::vector<tui::Line>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const tui::Line& line : lines) out.push_back(text_of(line));
  return out;
}

}  // namespace mirelo::testing
