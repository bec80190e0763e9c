#include "main/device_login.hpp"

#include <fcntl.h>
#include <poll.h>
#include <openssl/crypto.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "api/api_client.hpp"
#include "api/endpoints.hpp"
#include "api/records.hpp"
#include "api/server_origin.hpp"
#include "api/session_file.hpp"
#include "api/url.hpp"
#include "base/output.hpp"
#include "base/signal_pipe.hpp"
#include "base/text.hpp"

extern char** environ;

namespace mirelo {
namespace {

using Clock = std::chrono::steady_clock;

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::optional<long long> non_negative_integer(const nlohmann::json& reply, const char* key) {
  const nlohmann::json* value = api::member(reply, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    return static_cast<long long>(std::min<std::uint64_t>(value->get<std::uint64_t>(), 1u << 30));
  }
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::int64_t>();
  return std::nullopt;
}

// Opens the address in the user's browser: $BROWSER, else xdg-open, started
// from an argument vector (never a shell) with its streams on /dev/null.
// Any failure is ignored; the printed address is the fallback.
void open_browser(const std::string& address) {
  const char* configured = std::getenv("BROWSER");
  std::string program = configured != nullptr && configured[0] != '\0' ? configured : "xdg-open";
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = {program.data(), const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    // Reap it if it already ended; otherwise it is left to run on its own.
    waitpid(pid, nullptr, WNOHANG);
  }
  posix_spawn_file_actions_destroy(&actions);
}

// Ctrl+C while the sign-in waits for approval. The watch (process-wide, so
// the signal is seen on whichever thread receives it) is in place from just
// before the prompt is shown, so a key pressed as soon as the prompt appears
// is not lost; around each request the default action is back, so Ctrl+C
// still ends a request that hangs.
class InterruptWatch {
 public:
  void pause() { signals_.pause(); }

  // Waits `duration`; false when Ctrl+C was pressed (also before the wait).
  bool wait(std::chrono::milliseconds duration) {
    signals_.resume();
    auto deadline = Clock::now() + duration;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return true;
      if (!signals_.ok()) {
        ::poll(nullptr, 0, static_cast<int>(left.count()) + 1);
        continue;
      }
      pollfd fd{signals_.fd(), POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count()) + 1) > 0) return false;
    }
  }

 private:
  SignalPipe signals_{SIGINT};
};

Status check_sign_in_address(const std::string& address, std::string_view origin) {
  auto sign_in = api::parse_url(address);
  if (!sign_in) return error_of(sign_in);
  auto server = api::parse_url(origin);
  if (!server) return error_of(server);
  if (!api::same_origin(*sign_in, *server)) return fail("The sign-in URL did not belong to this Mirelo server");
  return {};
}

// The service approved the device but the session could not be saved: the
// token it issued would stay valid with no one holding it, so it is revoked
// as `logout` does. The saving error is what the user sees; a failure here
// adds nothing to it.
void revoke_unsaved_token(const api::Session& session) {
  auto client = api::new_api_client(session.server, session.token);
  if (!client) return;
  client->account_id = session.account_id;
  const auto revoke = api::endpoints::revoke_token();
  (void)api::send_api_request(*client, revoke.method, revoke.path);
}

}  // namespace

std::chrono::seconds sign_in_expiry(const nlohmann::json& device_reply) {
  auto value = non_negative_integer(device_reply, "expires_in");
  return std::chrono::seconds(value ? std::min<long long>(*value, 600) : 600);
}

std::chrono::seconds sign_in_interval(const nlohmann::json& device_reply) {
  auto value = non_negative_integer(device_reply, "interval");
  return std::chrono::seconds(value ? std::clamp<long long>(*value, 3, 30) : 3);
}

Status login_with_device_code(std::string_view origin, std::string_view device_name, bool no_browser) {
  if (scalar_count(device_name) > kDeviceNameLimit) {
    return fail("Device names can contain at most 80 characters");
  }
  auto client = api::new_api_client(std::string(origin), "");
  if (!client) return error_of(client);

  auto device = api::endpoints::device_authorization();
  auto device_reply = api::send_api_request(*client, device.method, device.path,
                                            api::endpoints::device_authorization_body(device_name));
  if (!device_reply) return error_of(device_reply);
  std::string device_code = api::json_field_text(*device_reply, "device_code");
  if (device_code.empty()) return fail("Server did not return a device challenge");
  std::string address = api::json_field_text(*device_reply, "verification_uri_complete");
  if (auto checked = check_sign_in_address(address, origin); !checked) return error_of(checked);

  InterruptWatch interrupt;
  write_all(STDOUT_FILENO,
            fmt::format("\nMirelo Workbench Edition\n\nOpen: {}\nCode: {}\n\nCheck that this code matches in your "
                        "browser, then approve this terminal.\nWaiting for approval… (Ctrl+C cancels)\n\n",
                        strip_control_chars(address),
                        strip_control_chars(api::json_field_text(*device_reply, "user_code"))));
  if (!no_browser) open_browser(address);

  auto deadline = Clock::now() + sign_in_expiry(*device_reply);
  auto interval = sign_in_interval(*device_reply);
  auto token_endpoint = api::endpoints::device_token();
  nlohmann::json approval;
  while (true) {
    if (Clock::now() >= deadline) return fail("The device code expired. Run `mirelo login` to start again.");
    if (!interrupt.wait(interval)) return fail("Sign-in cancelled");
    interrupt.pause();
    auto reply = api::send_api_request(*client, token_endpoint.method, token_endpoint.path,
                                       api::endpoints::device_token_body(device_code));
    if (!reply) return error_of(reply);
    if (reply->is_object() && reply->value("status", nlohmann::json()) == "authorization_pending") continue;
    approval = std::move(*reply);
    break;
  }
  interrupt.pause();
  std::string token = api::json_field_text(approval, "access_token");
  if (approval.is_object() && approval.contains("access_token") && approval["access_token"].is_string()) {
    auto& received = approval["access_token"].get_ref<std::string&>();
    OPENSSL_cleanse(received.data(), received.size());
  }
  if (token.empty()) return fail("Server returned an incomplete sign-in response");
  nlohmann::json user = approval.is_object() ? approval.value("user", nlohmann::json()) : nlohmann::json();
  std::string display_name = api::json_field_text(user, "display_name");
  if (display_name.empty()) display_name = api::json_field_text(user, "username");
  std::string account_id = api::json_field_text(user, "id");

  api::Session session{std::string(origin), std::move(token), display_name, std::move(account_id)};
  auto saved = api::save_session(session);
  if (!saved) revoke_unsaved_token(session);
  OPENSSL_cleanse(session.token.data(), session.token.size());
  if (!saved) return error_of(saved);
  write_all(STDOUT_FILENO, fmt::format("Connected as {}. Run `mirelo` to start chatting.\nManage or revoke this "
                                       "device at {}/workbench/devices/\n",
                                       strip_control_chars(display_name), origin));
  return {};
}

}  // namespace mirelo
