#pragma once

// The pieces of `mirelo snapshot` below the command itself: the small
// reference timeline of the `reference` state, and the screen as text.

#include <string>

#include "app/app_state.hpp"
#include "base/error.hpp"
#include "main/cli.hpp"
#include "presentation/palette.hpp"
#include "tui/buffer.hpp"

namespace mirelo {

// Replaces the demo workspace's conversations with three small ones and the
// "demo" conversation's messages and answers with the reference fixture.
// Only for an App made in demo mode.
void load_demo_timeline(app::App& app);

// The screen of the options drawn into an off-screen buffer of their size:
// the size check, the visual state, the Messages overlay, the reader.
Result<tui::Buffer> draw_snapshot(const SnapshotOptions& options, const ThemePalette& palette);

// The snapshot's text (plain or HTML) for the options: the size check, the
// visual state, the Messages overlay, the reader, one frame, the export.
// Nothing is written anywhere.
Result<std::string> snapshot_text(const SnapshotOptions& options, const ThemePalette& palette);

}  // namespace mirelo
