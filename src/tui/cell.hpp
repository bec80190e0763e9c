#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "tui/style.hpp"

namespace mirelo::tui {

// The text of one cell. Every assignment removes control characters and
// replaces invalid UTF-8 by U+FFFD, so no caller can put a control character
// on the screen. Text the toolkit measures (the chat's own) keeps only its
// first grapheme cluster, and a symbol left empty or of width 0 is a space.
// Text whose writer gives its width (the pane's cells, placed by the
// emulator) is kept whole and takes that width.
class Symbol {
 public:
  Symbol() = default;
  Symbol(std::string_view text) { assign(text); }  // NOLINT(google-explicit-constructor)
  Symbol(const char* text) { assign(text); }       // NOLINT(google-explicit-constructor)
  Symbol& operator=(std::string_view text) { assign(text); return *this; }
  Symbol& operator=(const char* text) { assign(text); return *this; }
  // `text` whole, `width` columns wide (1 or 2) as its writer counts it. Left
  // empty it is a space of that width.
  void assign_sized(std::string_view text, std::uint8_t width);

  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }  // NOLINT(google-explicit-constructor)
  bool is_space() const { return text_ == " "; }
  std::size_t size() const { return text_.size(); }
  // The width its writer gave; 0 when the toolkit measures the text. A single
  // printable ASCII character one column wide is measured alike either way
  // and counts as measured.
  std::uint8_t given_width() const { return width_; }

  bool operator==(const Symbol& other) const = default;
  // Comparing with a text compares the text alone.
  bool operator==(std::string_view other) const { return text_ == other; }
  bool operator==(const char* other) const { return text_ == other; }

 private:
  void assign(std::string_view text);
  std::string text_ = " ";
  std::uint8_t width_ = 0;
};

inline std::ostream& operator<<(std::ostream& os, const Symbol& s) { return os << s.str(); }

// One cell of a buffer: a symbol, its colours and its modifiers.
struct Cell {
  // The colours and modifiers may lie in the symbol's tail padding: a cell
  // stays 48 bytes, as many as without the symbol's given width.
  [[no_unique_address]] Symbol symbol;
  Color fg;
  Color bg;
  Modifiers modifiers = kNoModifier;

  Cell& set_symbol(std::string_view text) { symbol = text; return *this; }
  Cell& set_symbol(std::string_view text, std::uint8_t width) { symbol.assign_sized(text, width); return *this; }
  // Lays `style` over the cell: set colours replace, modifiers are added and removed.
  Cell& set_style(const Style& style);
  // The cell's look as a full style (both colours set).
  Style style() const;
  // A space in the default colours with no modifiers.
  void reset() { *this = Cell{}; }
  bool operator==(const Cell&) const = default;
};

}  // namespace mirelo::tui
