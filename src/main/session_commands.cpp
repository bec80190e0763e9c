// The flows that work with the saved session: login, logout, doctor and the
// chat (which signs in first when no session is saved).

#include <unistd.h>

#include <optional>
#include <string>

#include "api/api_client.hpp"
#include "api/config_dir.hpp"
#include "api/endpoints.hpp"
#include "api/json_text.hpp"
#include "api/records.hpp"
#include "api/server_origin.hpp"
#include "api/session_file.hpp"
#include "build_config.hpp"
#include "main/cli.hpp"
#include "main/commands.hpp"
#include "main/device_login.hpp"
#include "base/output.hpp"
#include "base/text.hpp"
#include "app/app_state.hpp"
#include "main/chat_driver.hpp"

namespace mirelo {
namespace {

// The device name used when login starts without a Login command's own name: the chat's implicit
// sign-in, and run_login without a Login command.
constexpr const char* kImplicitDeviceName = "Mirelo terminal";

// The saved session and a client for its server.
struct SignedIn {
  api::Session session;
  api::ApiClient client;
};

Result<std::optional<api::Session>> load() { return api::load_session(); }

// Loads the saved session. When none is saved, it fails with a hint, or with sign_in_when_missing
// it runs the device-code login against --server or the build default, then loads again and fails
// if the file is still absent. An explicit --server must normalize to the session's server, so a
// token saved for one server is not used with another.
Result<SignedIn> session_steps(const Cli& cli, bool sign_in_when_missing) {
  auto loaded = load();
  if (!loaded) return error_of(loaded);
  if (!*loaded) {
    if (!sign_in_when_missing) return fail("Sign in with `mirelo login`, or explore with `mirelo demo`.");
    auto origin = api::normalize_server_origin(cli.server.value_or(build::kDefaultServer));
    if (!origin) return error_of(origin);
    if (auto signed_in = login_with_device_code(*origin, kImplicitDeviceName, false); !signed_in) {
      return error_of(signed_in);
    }
    loaded = load();
    if (!loaded) return error_of(loaded);
    if (!*loaded) return fail("The new session could not be loaded");
  }
  api::Session session = std::move(**loaded);
  if (cli.server) {
    auto wanted = api::normalize_server_origin(*cli.server);
    if (!wanted) return error_of(wanted);
    if (*wanted != session.server) {
      return fail(fmt::format("This credential belongs to another server. Run `mirelo --server {} login` first.",
                              *cli.server));
    }
  }
  // The saved origin goes through the same normalization as command-line input before the client
  // is built from it.
  auto origin = api::normalize_server_origin(session.server);
  if (!origin) return error_of(origin);
  auto client = api::new_api_client(std::move(*origin), session.token);
  if (!client) return error_of(client);
  client->account_id = session.account_id;
  return SignedIn{std::move(session), std::move(*client)};
}

// The flow's one call to the service after the session steps.
struct Answered {
  SignedIn signed_in;
  nlohmann::json reply;
};

// Compact JSON for the terminal: DEL and the C1 controls (U+0080..U+009F),
// which the JSON writer leaves raw, become \u00XX escapes (the same JSON
// value); written raw they would reach the terminal, where some read U+009B
// as CSI. In JSON text such bytes stand only inside strings.
std::string terminal_json(const nlohmann::json& value) {
  const std::string raw = api::compact_json(value);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto byte = static_cast<unsigned char>(raw[i]);
    // Past the end, next is 0, so a C2 as the last byte never matches the C1 range and is copied.
    const auto next = i + 1 < raw.size() ? static_cast<unsigned char>(raw[i + 1]) : 0;
    if (byte == 0x7F) {
      out += "\\u007f";
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out += fmt::format("\\u{:04x}", next);
      ++i;
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

// Never signs in: a missing session fails with the login hint before any request is sent.
Result<Answered> call_with_session(const Cli& cli, const api::endpoints::Endpoint& endpoint) {
  auto signed_in = session_steps(cli, false);
  if (!signed_in) return error_of(signed_in);
  auto reply = api::send_api_request(signed_in->client, endpoint.method, endpoint.path);
  if (!reply) return error_of(reply);
  return Answered{std::move(*signed_in), std::move(*reply)};
}

}  // namespace

// The device name and no_browser come from the Login command when that is the parsed command;
// otherwise the implicit name is used and the browser is allowed. The server is --server, else the
// saved session's server, else the build default. A session file that cannot be read stops the
// login.
Status run_login(const Cli& cli) {
  const auto* login = cli.command ? std::get_if<CliCommand::Login>(&cli.command->value) : nullptr;
  std::string device_name = login ? login->device_name : kImplicitDeviceName;
  bool no_browser = login && login->no_browser;
  auto loaded = load();
  if (!loaded) return error_of(loaded);
  std::string origin_text = cli.server ? *cli.server : (*loaded ? (*loaded)->server : build::kDefaultServer);
  auto origin = api::normalize_server_origin(origin_text);
  if (!origin) return error_of(origin);
  return login_with_device_code(*origin, device_name, no_browser);
}

// The token is revoked on the server first; the session file is removed only after that request
// succeeds, so a failed revoke leaves this terminal signed in.
Status run_logout(const Cli& cli) {
  auto answered = call_with_session(cli, api::endpoints::revoke_token());
  if (!answered) return error_of(answered);
  if (auto removed = api::remove_session_file(); !removed) return error_of(removed);
  write_all(STDOUT_FILENO, "This terminal is signed out and its session is revoked.\n");
  return {};
}

// Server and account come from the saved session; only the capabilities come from the me reply.
Status run_doctor(const Cli& cli) {
  auto answered = call_with_session(cli, api::endpoints::me());
  if (!answered) return error_of(answered);
  const api::Session& session = answered->signed_in.session;
  const nlohmann::json& reply = answered->reply;
  std::string account = strip_control_chars(session.display_name);
  auto dir = api::config_dir();
  if (!dir) return error_of(dir);
  std::string capabilities;
  // A reply without capabilities leaves the line empty; a present value is printed as compact JSON
  // with DEL and C1 controls escaped.
  if (const nlohmann::json* listed = api::member(reply, "capabilities")) capabilities = terminal_json(*listed);
  write_all(STDOUT_FILENO, fmt::format("Mirelo Workbench Edition {}\nServer: {}\nSession: connected\nAccount: {}\n"
                                       "Config: {}\nCapabilities: {}\n",
                                       build::kVersion, session.server, account, replace_invalid_utf8(dir->native()),
                                       capabilities));
  return {};
}

// Signs in first when no session is saved, then gives the chat UI an App built from the session's
// display name together with the client.
Status run_chat(const Cli& cli, ThemePalette palette) {
  auto signed_in = session_steps(cli, true);
  if (!signed_in) return error_of(signed_in);
  app::App state(signed_in->session.display_name, false);
  return run_chat_ui(std::move(state), palette, std::move(signed_in->client));
}

}  // namespace mirelo
