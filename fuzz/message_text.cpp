// Fuzz target: message text presentation (code fences, headings, quotes,
// inline bold and code, list items), wrapped at a width the first byte
// chooses.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "presentation/palette.hpp"
#include "presentation/message_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const mirelo::ThemePalette palette = mirelo::palette_for(mirelo::Theme::Dusk);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto lines = mirelo::presentation::render_message_text(text, palette, static_cast<std::uint16_t>(data[0]));
  if (lines.empty()) __builtin_trap();
  return 0;
}
