#pragma once

// The parsed command line.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "presentation/palette.hpp"

namespace mirelo {

enum class Focus { Conversations, Composer };

enum class VisualState {
  Ready,
  Reference,
  Loading,
  Empty,
  Error,
  Reconnecting,
  Selected,
  Actions,
  Reactions,
  Forward,
};

struct SnapshotOptions {
  std::uint16_t width = 110;
  std::uint16_t height = 34;
  std::optional<std::filesystem::path> output;  // raw bytes, as given
  bool html = false;
  std::optional<std::string> reader;  // a demo message id
  bool messages = false;
  VisualState state = VisualState::Ready;
  Focus focus = Focus::Composer;
  bool operator==(const SnapshotOptions&) const = default;
};

struct CliCommand {
  struct Update {
    bool check = false;
    bool operator==(const Update&) const = default;
  };
  struct Nu {
    std::vector<std::string> args;  // raw bytes, possibly not UTF-8
    bool operator==(const Nu&) const = default;
  };
  struct Login {
    std::string device_name = "Mirelo terminal";
    bool no_browser = false;
    bool operator==(const Login&) const = default;
  };
  struct Logout {
    bool operator==(const Logout&) const = default;
  };
  struct Doctor {
    bool operator==(const Doctor&) const = default;
  };
  struct Demo {
    bool operator==(const Demo&) const = default;
  };
  struct Snapshot {
    SnapshotOptions options;
    bool operator==(const Snapshot&) const = default;
  };

  std::variant<Update, Nu, Login, Logout, Doctor, Demo, Snapshot> value;
  bool operator==(const CliCommand&) const = default;
};

struct Cli {
  std::optional<std::string> server;  // --server, else MIRELO_SERVER
  Theme theme = Theme::Daylight;
  std::optional<CliCommand> command;  // absent: the chat
  bool operator==(const Cli&) const = default;
};

// Help, version and usage errors end parsing: the text goes to standard
// output with status 0 (help, version) or to standard error with status 2.
struct CliExit {
  int status = 0;
  std::string out;
  std::string err;
};

// Parses `args` (the first is the program's own name and is not parsed).
// `env_server` is the value of MIRELO_SERVER, read once by the caller.
std::variant<Cli, CliExit> parse_cli(const std::vector<std::string>& args,
                                     std::optional<std::string> env_server);

// Reads MIRELO_SERVER and parses the process's arguments; on help, version
// or a usage error writes the text and ends the process with its status.
Cli parse_cli_or_exit(int argc, char** argv);

// The names of the value lists, in their listed order.
std::string_view theme_name(Theme theme);
std::string_view focus_name(Focus focus);
std::string_view visual_state_name(VisualState state);

}  // namespace mirelo
