#pragma once

// The snapshot's export of a cell buffer: the plain characters of the
// screen, or a self-contained HTML page with every cell's colours, weight
// and slant.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tui/buffer.hpp"
#include "tui/style.hpp"

namespace mirelo {

std::string render_snapshot(const tui::Buffer& buffer, std::uint16_t width, std::uint16_t height,
                            tui::Color background, bool html);

// The same text handed to `sink` in consecutive pieces of about 64 KB, so
// that a large page never sits in memory whole. A sink that returns false
// stops the export.
void render_snapshot_pieces(const tui::Buffer& buffer, std::uint16_t width, std::uint16_t height,
                            tui::Color background, bool html, const std::function<bool(std::string_view)>& sink);

}  // namespace mirelo
