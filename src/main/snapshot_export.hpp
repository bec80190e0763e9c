#pragma once

// The snapshot's export of a cell buffer: the plain characters of the
// screen, or a self-contained HTML page with every cell's colours, weight
// and slant.

#include <cstdint>
#include <string>

#include "tui/buffer.hpp"
#include "tui/style.hpp"

namespace mirelo {

std::string render_snapshot(const tui::Buffer& buffer, std::uint16_t width, std::uint16_t height,
                            tui::Color background, bool html);

}  // namespace mirelo
