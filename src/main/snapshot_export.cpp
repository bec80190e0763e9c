#include "main/snapshot_export.hpp"

namespace mirelo {

// Placeholder until the export is built.
std::string render_snapshot(const tui::Buffer&, std::uint16_t, std::uint16_t, tui::Color, bool) { return {}; }

}  // namespace mirelo
