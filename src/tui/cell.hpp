#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "tui/style.hpp"

namespace mirelo::tui {

// The text of one cell: a single grapheme cluster. Every assignment removes
// control characters and replaces invalid UTF-8 by U+FFFD, so no caller can
// put a control character on the screen; it keeps only the first cluster, and
// a symbol left empty or of width 0 is a space.
class Symbol {
 public:
  Symbol() = default;
  Symbol(std::string_view text) { assign(text); }  // NOLINT(google-explicit-constructor)
  Symbol(const char* text) { assign(text); }       // NOLINT(google-explicit-constructor)
  Symbol& operator=(std::string_view text) { assign(text); return *this; }
  Symbol& operator=(const char* text) { assign(text); return *this; }

  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }  // NOLINT(google-explicit-constructor)
  bool is_space() const { return text_ == " "; }
  std::size_t size() const { return text_.size(); }

  bool operator==(const Symbol& other) const = default;
  bool operator==(std::string_view other) const { return text_ == other; }
  bool operator==(const char* other) const { return text_ == other; }

 private:
  void assign(std::string_view text);
  std::string text_ = " ";
};

inline std::ostream& operator<<(std::ostream& os, const Symbol& s) { return os << s.str(); }

// One cell of a buffer: a symbol, its colours and its modifiers.
struct Cell {
  Symbol symbol;
  Color fg;
  Color bg;
  Modifiers modifiers = kNoModifier;

  Cell& set_symbol(std::string_view text) { symbol = text; return *this; }
  // Lays `style` over the cell: set colours replace, modifiers are added and removed.
  Cell& set_style(const Style& style);
  // The cell's look as a full style (both colours set).
  Style style() const;
  // A space in the default colours with no modifiers.
  void reset() { *this = Cell{}; }
  bool operator==(const Cell&) const = default;
};

}  // namespace mirelo::tui
