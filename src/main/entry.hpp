#pragma once

#include <string>

#include "base/error.hpp"

namespace mirelo {

// Runs the program for a command line and returns its exit status: 0 after
// a flow succeeded, the shell's status for `nu`. An error that reaches the
// top is reported and ends the process with status 1 (help, version and
// usage errors end it inside the parser with 0 or 2).
int main_entry(int argc, char** argv);

// The error report: "mirelo: " and the error's outermost message without
// control characters (tab and line feed stay), then a line feed.
std::string error_report(const AppError& error);

}  // namespace mirelo
