/*
 * Turns the process's arguments into either a Cli value or a CliExit that carries a status and its
 * text. cli_definition builds a CLI11 command tree whose options all write into one Parsed.
 * parse_cli splits off everything after `nu`, lets CLI11 parse the rest and maps help, version and
 * parse errors to exits. build_cli then resolves the global options (a given flag over
 * MIRELO_SERVER), checks UTF-8, numbers and value lists, and builds the chosen subcommand.
 * parse_cli_or_exit prints an exit's text and ends the process.
 */
#include "main/cli.hpp"

#include <CLI/CLI.hpp>
#include <array>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <expected>
#include <fmt/format.h>
#include <span>
#include <unistd.h>

#include "build_config.hpp"
#include "base/output.hpp"
#include "main/similarity.hpp"
#include "base/text.hpp"

namespace mirelo {
namespace {

// Entry i is the name of enum value i; pick casts the index back to the enum and the *_name
// functions index by it, so the order must follow the enums.
constexpr std::array<std::string_view, 2> kThemeNames{"dusk", "daylight"};
constexpr std::array<std::string_view, 2> kFocusNames{"conversations", "composer"};
constexpr std::array<std::string_view, 10> kVisualStateNames{
    "ready", "reference", "loading", "empty", "error", "reconnecting", "selected", "actions", "reactions", "forward"};
// One name per value, in the enums' order.
static_assert(kThemeNames.size() == static_cast<std::size_t>(Theme::Daylight) + 1);
static_assert(kFocusNames.size() == static_cast<std::size_t>(Focus::Composer) + 1);
static_assert(kVisualStateNames.size() == static_cast<std::size_t>(VisualState::Forward) + 1);

// The options given to one command (the top level or one subcommand). The
// global options are defined on every command so that they may follow the
// subcommand; the innermost command that was given one wins.
struct Globals {
  std::string server;
  std::string theme;
  // count() tells whether the option was actually given, since the bound string already holds the
  // fallback (for example "daylight") when it was not.
  CLI::Option* server_opt = nullptr;
  CLI::Option* theme_opt = nullptr;
};

// Every field is bound by reference into a CLI11 option, so a Parsed must outlive the App built
// over it.
struct Parsed {
  // A deque, because emplace_back keeps earlier elements in place and the options already bound to
  // their strings stay valid; a growing vector could move them.
  std::deque<Globals> globals;
  bool check = false;
  std::string device_name;
  bool no_browser = false;
  // Width and height stay strings so parse_u16 can refuse them with its own message; state and
  // focus are checked later by pick.
  std::string width, height, output, reader, state, focus;
  bool html = false;
  bool messages = false;
  std::vector<std::string> help_topics;
  // Left empty by CLI11; parse_cli fills it with the arguments that followed `nu`.
  std::vector<std::string> nu_args;
  // Kept so build_cli can tell an absent --output or --reader from one given an empty value.
  CLI::Option* output_opt = nullptr;
  CLI::Option* reader_opt = nullptr;
};

// For example, kThemeNames gives "dusk, daylight".
std::string list_text(std::span<const std::string_view> names) {
  return fmt::format("{}", fmt::join(names, ", "));
}

// Binds `target` with `fallback` already stored, so an option that is not given keeps that value;
// an empty fallback shows no default in the help.
CLI::Option* add_value_option(CLI::App* app, std::string name, std::string& target, std::string value_name,
                              std::string help, std::string_view fallback,
                              std::span<const std::string_view> values) {
  if (!values.empty()) {
    // A space is added only when there is help text before the list.
    help += (help.empty() ? "" : " ") + fmt::format("[possible values: {}]", list_text(values));
  }
  target = std::string(fallback);
  auto* opt = app->add_option(name, target, help)->type_name(std::move(value_name));
  if (!fallback.empty()) opt->default_str(std::string(fallback));
  return opt;
}

// Each call adds one Globals; the top level's comes first, then one per subcommand in definition
// order.
void add_globals(CLI::App& app, Parsed& parsed) {
  Globals& g = parsed.globals.emplace_back();
  g.server_opt = app.add_option("--server", g.server,
                                fmt::format("HTTPS Mirelo origin. Defaults to your saved server, or {} "
                                            "(env: MIRELO_SERVER)",
                                            build::kDefaultServer))
                     ->type_name("SERVER");
  g.theme_opt = add_value_option(&app, "--theme", g.theme, "THEME", "", "daylight", kThemeNames);
}

// Builds the top-level command and its subcommands over `parsed`.
std::unique_ptr<CLI::App> cli_definition(Parsed& parsed) {
  auto app = std::make_unique<CLI::App>(
      "Mirelo Workbench Edition \u2014 a little room to think, in your terminal.", "mirelo");
  app->set_help_flag("-h,--help", "Print help");
  app->set_version_flag("-V,--version", fmt::format("mirelo {}", build::kVersion), "Print version");
  // None means the chat; more than one subcommand is a parse error.
  app->require_subcommand(0, 1);
  auto formatter = std::make_shared<CLI::Formatter>();
  formatter->column_width(34);
  app->formatter(formatter);
  add_globals(*app, parsed);

  auto* update = app->add_subcommand(
      "update", "Check and install the latest official Mirelo and bundled Nushell release");
  update->add_flag("--check", parsed.check, "Check for an update without changing any files");

  // `nu` never reaches CLI11 with arguments (they are split off before, see
  // parse_cli); it is defined here for the help texts.
  auto* nu = app->add_subcommand("nu", "Run the bundled Nushell with its native options (for example: nu --help)");
  // Called with no names, this removes the help flag; usage_footer relies on that to point `nu`
  // errors at the top level's help.
  nu->set_help_flag();
  nu->add_option("ARGS", parsed.nu_args)->type_name("");

  auto* login = app->add_subcommand("login", "Sign in safely using your browser and a one-time device code");
  add_value_option(login, "--device-name", parsed.device_name, "DEVICE_NAME", "", "Mirelo terminal", {});
  login->add_flag("--no-browser", parsed.no_browser);

  app->add_subcommand("logout", "Revoke this terminal's session and remove its local credential");
  app->add_subcommand("doctor", "Check the current session without showing credentials");
  app->add_subcommand("demo", "Explore a local sample conversation without an account or network");

  auto* snapshot =
      app->add_subcommand("snapshot", "Export a deterministic demo screen as text (for release verification)");
  add_value_option(snapshot, "--width", parsed.width, "WIDTH", "", "110", {});
  add_value_option(snapshot, "--height", parsed.height, "HEIGHT", "", "34", {});
  parsed.output_opt = snapshot->add_option("--output", parsed.output)->type_name("OUTPUT");
  snapshot->add_flag("--html", parsed.html, "Export the actual terminal cells and colours as an HTML preview");
  parsed.reader_opt =
      snapshot->add_option("--reader", parsed.reader, "Preview a full demo message by ID")->type_name("READER");
  snapshot->add_flag("--messages", parsed.messages, "Preview the keyboard message selector");
  add_value_option(snapshot, "--state", parsed.state, "STATE", "Preview a deterministic visual state", "ready",
                   kVisualStateNames);
  add_value_option(snapshot, "--focus", parsed.focus, "FOCUS", "Preview keyboard focus", "composer", kFocusNames);

  auto* help = app->add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  help->add_option("COMMAND", parsed.help_topics, "Print help for the subcommand(s)")->type_name("");

  // An empty filter lists every subcommand; `nu` and `help` get no global options.
  for (CLI::App* sub : app->get_subcommands({})) {
    if (sub != nu && sub != help) add_globals(*sub, parsed);
  }
  return app;
}

// The full name of a command, as its usage line shows it.
std::string command_path(const CLI::App& app) {
  // Only one level of parent is shown, for example "mirelo snapshot".
  return app.get_parent() == nullptr ? app.get_name()
                                     : fmt::format("{} {}", app.get_parent()->get_name(), app.get_name());
}

// The usage line and the hint that end every usage error.
std::string usage_footer(const CLI::App& app) {
  std::string name = command_path(app);
  CLI::Formatter formatter;
  // make_usage may pad the line with newlines, so both ends are trimmed below.
  std::string usage = formatter.make_usage(&app, name);
  while (!usage.empty() && usage.back() == '\n') usage.pop_back();
  while (!usage.empty() && usage.front() == '\n') usage.erase(0, 1);
  // `nu` passes --help to the shell: point at the top level's help instead.
  std::string helped = app.get_help_ptr() != nullptr ? name : command_path(*app.get_parent());
  return fmt::format("{}\n\nFor more information, try '{} --help'.\n", usage, helped);
}

CliExit usage_error(std::string_view message, const CLI::App& app) {
  // Status 2 with the text in err, so parse_cli_or_exit sends it to standard error.
  return CliExit{2, {}, fmt::format("error: {}\n\n{}", message, usage_footer(app))};
}

// The help of one command. (App::help would show the selected subcommand's.)
std::string help_text(const CLI::App& app) {
  return app.get_formatter()->make_help(&app, command_path(app), CLI::AppFormatMode::Normal);
}

// The value of `value` in `names`, or a usage error that lists the values and
// proposes the most similar one.
template <class E>
std::expected<E, std::string> pick(std::string_view option, std::string_view value,
                                   std::span<const std::string_view> names) {
  // Exact, case-sensitive match; "Dusk" is refused for --theme.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == value) return static_cast<E>(i);
  }
  std::string message =
      fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]", value, option, list_text(names));
  // When most_similar finds nothing, the message ends with the value list alone.
  if (auto similar = most_similar(value, names)) {
    message += fmt::format("\n\n  tip: a similar value exists: '{}'", *similar);
  }
  return std::unexpected(std::move(message));
}

std::expected<std::uint16_t, std::string> parse_u16(std::string_view option, std::string_view value) {
  // A single leading plus is allowed, so "+80" reads as 80.
  std::string_view digits = value.starts_with('+') ? value.substr(1) : value;
  unsigned long number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Refuses a lone "+" (empty digits), "-1" (from_chars takes no sign for unsigned), "12px" (not
  // all consumed), overflow of unsigned long, and "70000" (above 65535).
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || number > 65535) {
    return std::unexpected(
        fmt::format("invalid value '{}' for '{}': not a number from 0 to 65535", value, option));
  }
  return static_cast<std::uint16_t>(number);
}

// The command whose usage line a usage error shows: the subcommand given, or
// the top level.
const CLI::App& usage_command(const CLI::App& app) {
  // CLI11 selects at most one subcommand here, so the first is the one given.
  return app.get_subcommands().empty() ? app : *app.get_subcommands().front();
}

// Turns what CLI11 collected into a Cli, checking what CLI11 leaves to us;
// a usage error's message when a value is refused.
std::expected<Cli, std::string> build_cli(const CLI::App& app, Parsed& parsed,
                                          const std::optional<std::string>& env_server) {
  const CLI::App* sub = app.get_subcommands().empty() ? nullptr : app.get_subcommands().front();
  auto fail = [](std::string message) { return std::unexpected(std::move(message)); };
  auto utf8 = [&](std::string_view option, const std::string& value) -> std::optional<std::string> {
    if (is_valid_utf8(value)) return std::nullopt;
    return fmt::format("invalid UTF-8 was detected in the value of '{}'", option);
  };

  Cli cli;
  std::optional<std::string> server;
  std::optional<std::string> theme;
  // Later entries belong to the subcommand, so its value overrides the top level's: `mirelo
  // --theme dusk demo --theme daylight` gives daylight.
  for (const Globals& g : parsed.globals) {
    if (g.server_opt->count() > 0) server = g.server;
    if (g.theme_opt->count() > 0) theme = g.theme;
  }
  // MIRELO_SERVER is consulted, and UTF-8 checked, only when no --server was given.
  if (server) {
    if (auto e = utf8("--server <SERVER>", *server)) return fail(*e);
    cli.server = server;
  } else if (env_server) {
    if (!is_valid_utf8(*env_server)) return fail("invalid UTF-8 was detected in MIRELO_SERVER");
    cli.server = env_server;
  }
  if (theme) {
    // The encoding is checked first, so invalid bytes get the UTF-8 message instead of a value
    // list.
    if (auto e = utf8("--theme <THEME>", *theme)) return fail(*e);
    auto t = pick<Theme>("--theme <THEME>", *theme, kThemeNames);
    if (!t) return error_of(t);
    cli.theme = *t;
  }
  // No subcommand leaves command empty, which means the chat.
  if (sub == nullptr) return cli;

  const std::string& name = sub->get_name();
  if (name == "update") {
    cli.command = CliCommand{CliCommand::Update{parsed.check}};
  } else if (name == "nu") {
    // The shell arguments are moved as raw bytes, without a UTF-8 check.
    cli.command = CliCommand{CliCommand::Nu{std::move(parsed.nu_args)}};
  } else if (name == "login") {
    if (auto e = utf8("--device-name <DEVICE_NAME>", parsed.device_name)) return fail(*e);
    cli.command = CliCommand{CliCommand::Login{parsed.device_name, parsed.no_browser}};
  } else if (name == "logout") {
    cli.command = CliCommand{CliCommand::Logout{}};
  } else if (name == "doctor") {
    cli.command = CliCommand{CliCommand::Doctor{}};
  } else if (name == "demo") {
    cli.command = CliCommand{CliCommand::Demo{}};
  } else if (name == "snapshot") {
    SnapshotOptions o;
    // Both values are parsed whether or not given, since they fall back to "110" and "34".
    auto width = parse_u16("--width <WIDTH>", parsed.width);
    if (!width) return error_of(width);
    auto height = parse_u16("--height <HEIGHT>", parsed.height);
    if (!height) return error_of(height);
    o.width = *width;
    o.height = *height;
    // The path takes the bytes as given, with no UTF-8 check, unlike --reader.
    if (parsed.output_opt->count() > 0) o.output = std::filesystem::path(parsed.output);
    o.html = parsed.html;
    if (parsed.reader_opt->count() > 0) {
      if (auto e = utf8("--reader <READER>", parsed.reader)) return fail(*e);
      o.reader = parsed.reader;
    }
    o.messages = parsed.messages;
    auto state = pick<VisualState>("--state <STATE>", parsed.state, kVisualStateNames);
    if (!state) return error_of(state);
    o.state = *state;
    auto focus = pick<Focus>("--focus <FOCUS>", parsed.focus, kFocusNames);
    if (!focus) return error_of(focus);
    o.focus = *focus;
    cli.command = CliCommand{CliCommand::Snapshot{std::move(o)}};
  }
  return cli;
}

// The `help` subcommand: the help of the top level or of one subcommand.
CliExit help_command(const CLI::App& app, const CLI::App& help, const std::vector<std::string>& topics) {
  // `mirelo help` alone prints the top level's help to standard output with status 0.
  if (topics.empty()) return CliExit{0, help_text(app), {}};
  // Only one topic is accepted; the second one is named in the error.
  if (topics.size() > 1) return usage_error(fmt::format("unexpected argument '{}'", topics[1]), help);
  // The search covers every subcommand, `nu` and `help` included.
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == topics[0]) return CliExit{0, help_text(*sub), {}};
  }
  return usage_error(fmt::format("unrecognized subcommand '{}'", topics[0]), help);
}

// Where `nu` stands among the arguments, when it is the subcommand: only the
// global options (with their values) may come before it.
std::optional<std::size_t> nu_position(const std::vector<std::string>& args) {
  // Starts at 1 to skip the program name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--server" || a == "--theme") {
      // Skips the option's value too, so in `mirelo --theme nu demo` the word "nu" is the theme,
      // not the subcommand.
      ++i;
    } else if (a.starts_with("--server=") || a.starts_with("--theme=")) {
      continue;
    } else {
      // The first argument that is not a global option decides: `mirelo --server X nu -c ls` gives
      // 3, while `mirelo demo nu` gives nothing.
      if (a == "nu") return i;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

// at() throws std::out_of_range for a value outside the table.
std::string_view theme_name(Theme theme) { return kThemeNames.at(static_cast<std::size_t>(theme)); }
std::string_view focus_name(Focus focus) { return kFocusNames.at(static_cast<std::size_t>(focus)); }
std::string_view visual_state_name(VisualState state) {
  return kVisualStateNames.at(static_cast<std::size_t>(state));
}

std::variant<Cli, CliExit> parse_cli(const std::vector<std::string>& args, std::optional<std::string> env_server) {
  Parsed parsed;
  auto app = cli_definition(parsed);

  // Everything after `nu` belongs to the shell, verbatim: it never reaches
  // the parser, so not even --help, -V or a global option is taken from it.
  std::vector<std::string> to_parse(args.begin() + (args.empty() ? 0 : 1), args.end());
  std::vector<std::string> shell_args;
  if (auto at = nu_position(args)) {
    shell_args.assign(args.begin() + static_cast<std::ptrdiff_t>(*at) + 1, args.end());
    // to_parse is shifted one place from args, so for `at` = 3 it keeps args[1] through args[3],
    // ending with `nu`.
    to_parse.resize(*at);  // the arguments before `nu`, and `nu` itself
  }
  // CLI11's parse of a vector takes the arguments last first: it pops them
  // from the back as it goes.
  std::vector<std::string> reversed(to_parse.rbegin(), to_parse.rend());
  try {
    app->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // App::help shows the selected subcommand's help, so `mirelo demo --help` describes demo.
    return CliExit{0, app->help(), {}};
  } catch (const CLI::CallForVersion&) {
    return CliExit{0, fmt::format("mirelo {}\n", build::kVersion), {}};
  } catch (const CLI::ParseError& e) {
    // Any other CLI11 parse error becomes status 2 with the usage of the subcommand given, or of
    // the top level.
    return usage_error(e.what(), usage_command(*app));
  }
  // Filled only after a successful parse, which never saw these arguments.
  parsed.nu_args = std::move(shell_args);

  // `help` returns before build_cli, so a top-level --server or --theme given with it is not
  // checked.
  if (auto subs = app->get_subcommands(); !subs.empty() && subs.front()->get_name() == "help") {
    return help_command(*app, *subs.front(), parsed.help_topics);
  }
  auto cli = build_cli(*app, parsed, env_server);
  if (!cli) return usage_error(cli.error(), usage_command(*app));
  return *std::move(cli);
}

Cli parse_cli_or_exit(int argc, char** argv) {
  // The vector includes argv[0], which parse_cli skips.
  std::vector<std::string> args(argv, argv + argc);
  std::optional<std::string> env_server;
  // The environment is read once here and passed in, so parse_cli itself does not touch it.
  if (const char* value = std::getenv("MIRELO_SERVER")) env_server = value;
  auto result = parse_cli(args, std::move(env_server));
  if (auto* cli = std::get_if<Cli>(&result)) return std::move(*cli);
  const auto& exit = std::get<CliExit>(result);
  // Buffered standard output is flushed before the text is written straight to the descriptor.
  flush_stdout();
  // Status 0 (help, version) writes `out` to standard output; any other status writes `err` to
  // standard error.
  write_all(exit.status == 0 ? STDOUT_FILENO : STDERR_FILENO, exit.status == 0 ? exit.out : exit.err);
  std::exit(exit.status);
}

}  // namespace mirelo
