/*
 * Turns a command line into one flow's exit status. The parsed options pick the palette, then
 * dispatch runs the chat when no subcommand was given, or visits the command variant and calls the
 * matching flow. Flows that return only success or an error become status 0. The nu flow passes
 * the shell's own status through, and any error goes back to the caller unchanged.
 */
#include "main/run_cli.hpp"

#include <type_traits>
#include <variant>

#include "main/cli.hpp"
#include "main/commands.hpp"

namespace mirelo {

Result<int> run_cli(int argc, char** argv) {
  Cli cli = parse_cli_or_exit(argc, argv);
  ThemePalette palette = palette_for(cli.theme);
  return dispatch(cli, palette);
}

Result<int> dispatch(const Cli& cli, ThemePalette palette) {
  auto to_status = [](Status done) -> Result<int> {
    if (!done) return error_of(done);
    return 0;
  };
  if (!cli.command) return to_status(run_chat(cli, palette));
  return std::visit(
      [&](const auto& command) -> Result<int> {
        using C = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<C, CliCommand::Update>) {
          return to_status(run_update(command.check));
        } else if constexpr (std::is_same_v<C, CliCommand::Nu>) {
          return run_nu(command.args);
        } else if constexpr (std::is_same_v<C, CliCommand::Login>) {
          return to_status(run_login(cli));
        } else if constexpr (std::is_same_v<C, CliCommand::Logout>) {
          return to_status(run_logout(cli));
        } else if constexpr (std::is_same_v<C, CliCommand::Doctor>) {
          return to_status(run_doctor(cli));
        } else if constexpr (std::is_same_v<C, CliCommand::Demo>) {
          return to_status(run_demo(palette));
        } else {
          // Every other variant alternative has its own branch above, so this static_assert makes
          // a newly added command fail to compile until it gets a branch.
          static_assert(std::is_same_v<C, CliCommand::Snapshot>);
          return to_status(run_snapshot(command.options, palette));
        }
      },
      cli.command->value);
}

}  // namespace mirelo
