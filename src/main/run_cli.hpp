#pragma once

#include "main/cli.hpp"
#include "base/error.hpp"
#include "presentation/palette.hpp"

namespace mirelo {

// Parses the command line, builds the palette and runs one flow. Returns the
// process's exit status on success: 0, or the shell's status for `nu`.
// Help, version and usage errors end the process inside the parser.
Result<int> run_cli(int argc, char** argv);

// Runs the flow of the parsed command line with the palette of its theme.
Result<int> dispatch(const Cli& cli, ThemePalette palette);

}  // namespace mirelo
