#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "local_terminal/local_terminal.hpp"
#include "main/commands.hpp"

extern "C" char** environ;

namespace mirelo {

namespace {

// Ignores the terminal's interrupt and quit keys while it lives: they reach
// the shell, which shares our process group, and must not end us first.
class KeyboardSignalsIgnored {
 public:
  KeyboardSignalsIgnored() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int_);
    ::sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~KeyboardSignalsIgnored() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  KeyboardSignalsIgnored(const KeyboardSignalsIgnored&) = delete;
  KeyboardSignalsIgnored& operator=(const KeyboardSignalsIgnored&) = delete;

 private:
  struct sigaction old_int_{};
  struct sigaction old_quit_{};
};

}  // namespace

Result<int> run_nu(const std::vector<std::string>& args) {
  auto nushell = local_terminal::locate_bundled_nushell();
  if (!nushell) return error_of(nushell);

  std::vector<char*> argv;
  std::string program = nushell->string();
  argv.push_back(program.data());
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  KeyboardSignalsIgnored ignored;
  // The shell gets the two keys' default actions back, whatever we set here.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t reset;
  sigemptyset(&reset);
  sigaddset(&reset, SIGINT);
  sigaddset(&reset, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &reset);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(with_io_context("Could not start bundled Nushell", IoError::from_errno(rc)));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(with_io_context("Could not start bundled Nushell", IoError::last()));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 1;
}

}  // namespace mirelo
