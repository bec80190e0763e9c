#pragma once

#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace mirelo::tui {

// Resets every cell of the area to a space in the default colours, so that
// what is drawn next shows nothing of what lay there before.
struct Clear {
  void render(Rect area, Buffer& buffer) const;
};

}  // namespace mirelo::tui
