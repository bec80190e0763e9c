#pragma once

namespace mirelo {

// Runs the program for a command line and returns its exit status
// (or ends the process itself, as the error report and `nu` do).
int main_entry(int argc, char** argv);

}  // namespace mirelo
