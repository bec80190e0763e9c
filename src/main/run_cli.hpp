#pragma once

#include "main/error.hpp"

namespace mirelo {

// Parses the command line, builds the palette and runs one flow. Returns the
// process's exit status on success: 0, or the shell's status for `nu`.
// Help, version and usage errors end the process inside the parser.
Result<int> run_cli(int argc, char** argv);

}  // namespace mirelo
