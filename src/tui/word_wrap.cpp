#include "tui/word_wrap.hpp"

#include "tui/grapheme.hpp"

namespace mirelo::tui {

std::vector<WrappedLine> layout_lines(const Text& text) {
  std::vector<WrappedLine> out;
  for (const Line& line : text.lines) {
    WrappedLine row;
    row.line_style = line.style;
    row.alignment = line.alignment;
    for (const Span& span : line.spans) {
      for_each_grapheme(span.content, [&](std::string_view cluster) {
        if (cluster == "\n" || cluster == "\r\n") {
          out.push_back(row);
          row.graphemes.clear();
          row.width = 0;
          return;
        }
        const std::uint16_t w = cluster_width(cluster);
        if (w == 0) return;
        row.graphemes.push_back(StyledGrapheme{cluster, span.style, w});
        row.width = static_cast<std::uint16_t>(row.width + w);
      });
    }
    out.push_back(std::move(row));
  }
  return out;
}

namespace {

// Wraps one source line into `out`.
void wrap_line(const WrappedLine& line, std::uint16_t width, std::vector<WrappedLine>& out) {
  const std::vector<StyledGrapheme>& g = line.graphemes;
  WrappedLine row;
  row.line_style = line.line_style;
  row.alignment = line.alignment;
  std::size_t x = 0;
  auto append = [&](const StyledGrapheme& c) {
    row.graphemes.push_back(c);
    x += c.width;
    row.width = static_cast<std::uint16_t>(x);
  };
  auto break_row = [&] {
    out.push_back(row);
    row.graphemes.clear();
    row.width = 0;
    x = 0;
  };
  auto is_white = [&](std::size_t k) { return is_white_cluster(g[k].symbol); };

  std::size_t i = 0;
  // Leading white space stays, as far as it fits; at a break it is dropped.
  while (i < g.size() && is_white(i)) {
    if (g[i].width > width) {
      ++i;
      continue;
    }
    if (x + g[i].width > width) {
      break_row();
      while (i < g.size() && is_white(i)) ++i;
      break;
    }
    append(g[i++]);
  }
  while (i < g.size()) {
    // White space before the next word: kept only when the word follows on this row.
    const std::size_t ws_begin = i;
    std::size_t ws_width = 0;
    while (i < g.size() && is_white(i)) ws_width += g[i++].width;
    const std::size_t ws_end = i;
    std::size_t word_width = 0;
    while (i < g.size() && !is_white(i)) word_width += g[i++].width;
    const std::size_t word_begin = ws_end;
    const std::size_t word_end = i;
    if (word_begin == word_end) {
      // Trailing white space of the line: what fits stays.
      for (std::size_t k = ws_begin; k < ws_end && x + g[k].width <= width; ++k) append(g[k]);
      break;
    }
    if (x + ws_width + word_width <= width) {
      for (std::size_t k = ws_begin; k < word_end; ++k) append(g[k]);
      continue;
    }
    if (word_width <= width) {
      if (x > 0) break_row();
      for (std::size_t k = word_begin; k < word_end; ++k) append(g[k]);
      continue;
    }
    // A word wider than a whole row: it starts on this row and breaks
    // between clusters; a cluster wider than the row is dropped.
    if (x > 0 && x + ws_width < width) {
      for (std::size_t k = ws_begin; k < ws_end; ++k) append(g[k]);
    } else if (x > 0) {
      break_row();
    }
    for (std::size_t k = word_begin; k < word_end; ++k) {
      if (g[k].width > width) continue;
      if (x + g[k].width > width) break_row();
      append(g[k]);
    }
  }
  out.push_back(std::move(row));
}

}  // namespace

std::vector<WrappedLine> word_wrap(const Text& text, std::uint16_t width) {
  std::vector<WrappedLine> out;
  if (width == 0) return out;
  for (const WrappedLine& line : layout_lines(text)) wrap_line(line, width, out);
  return out;
}

}  // namespace mirelo::tui
