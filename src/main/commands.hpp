#pragma once

// The command flows that the dispatcher runs, one per subcommand.

#include <string>
#include <vector>

#include "base/error.hpp"
#include "presentation/palette.hpp"

namespace mirelo {

struct Cli;
struct SnapshotOptions;

Status run_update(bool check);                                // update
Result<int> run_nu(const std::vector<std::string>& args);  // nu: the shell's exit status
Status run_login(const Cli& cli);                            // login
Status run_logout(const Cli& cli);                           // logout
Status run_doctor(const Cli& cli);                           // doctor
Status run_chat(const Cli& cli, ThemePalette palette);       // no subcommand
Status run_demo(ThemePalette palette);                       // demo
Status run_snapshot(const SnapshotOptions& options, ThemePalette palette);  // snapshot

}  // namespace mirelo
