#pragma once

#include "base/error.hpp"

namespace mirelo::term {

// Raw mode of the terminal on standard input: no echo, no line editing, no
// signals from keys, no output processing. The settings found when raw mode
// is first entered are kept and put back by disable_raw_mode (and by the
// crash hook of terminal_restore.hpp).
Status enable_raw_mode();
Status disable_raw_mode();
bool raw_mode_enabled();

// The chat's terminal mode: raw mode and the alternate screen, with the crash
// hook of terminal_restore.hpp installed first. On failure nothing stays
// changed.
Status enter_terminal_mode();
// Leaves the alternate screen and raw mode; never fails (errors are ignored).
void leave_terminal_mode() noexcept;

// Switches bracketed paste on (ESC [?2004h) and flushes.
Status enable_bracketed_paste();

}  // namespace mirelo::term
