// The pane shell's process and threads, with /bin/sh standing in for the shell.

#include "local_terminal/local_terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "local_terminal/key_encoding.hpp"
#include "support/temp_folder.hpp"

namespace mirelo::local_terminal {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Declared here so that start_sh can pass this process's own environment to pane_environment when
// a test gives no environment.
extern "C" char** environ;

// Runs /bin/sh -c script on a 24x80 terminal. An empty env means this process's environment
// filtered by pane_environment; otherwise the given list is used as it is. A failed start is
// recorded as a test failure with its message and returns nullptr, so callers ASSERT_TRUE on the
// result.
std::unique_ptr<LocalTerminal> start_sh(const std::string& script, std::vector<std::string> env = {}) {
  LaunchOptions options;
  options.command.program = "/bin/sh";
  options.command.args = {"-c", script};
  options.command.program_name = "Test shell";
  options.command.env = env.empty() ? pane_environment(environ) : std::move(env);
  options.rows = 24;
  options.cols = 80;
  auto term = start_local_terminal(std::move(options));
  EXPECT_TRUE(term) << (term ? "" : term.error().message());
  return term ? std::move(*term) : nullptr;
}

// Collects events until `done` holds or the deadline passes.
struct Collected {
  std::string output;
  std::vector<ExitStatus> exits;
  std::vector<std::string> errors;
  // Set only when receive_for reports Disconnected, which these tests take as the end of the
  // terminal's event stream.
  bool disconnected = false;
};

template <class Done>
Collected collect(LocalTerminal& term, Done done, std::chrono::seconds timeout = 10s) {
  Collected got;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done(got) && std::chrono::steady_clock::now() < deadline) {
    ReceiveError error{};
    auto event = term.event_receiver.receive_for(20ms, &error);
    // An empty receive with any error other than Disconnected counts as a timeout and the loop
    // polls again.
    if (!event) {
      if (error == ReceiveError::Disconnected) {
        got.disconnected = true;
        break;
      }
      continue;
    }
    // Output chunks are joined in arrival order; any alternative other than these three is
    // ignored.
    if (auto* out = std::get_if<event::Output>(&*event)) got.output += out->bytes;
    if (auto* exit = std::get_if<event::Exited>(&*event)) got.exits.push_back(exit->status);
    if (auto* err = std::get_if<event::Error>(&*event)) got.errors.push_back(err->text);
  }
  return got;
}

// Never satisfied, so collect runs until the queue disconnects or the deadline passes.
auto until_disconnected = [](const Collected&) { return false; };

TEST(LocalTerminal, ExitCodeArrivesOnceAfterTheOutput) {
  auto term = start_sh("printf 'hello'; exit 3");
  ASSERT_TRUE(term);
  auto got = collect(*term, until_disconnected);
  EXPECT_TRUE(got.disconnected);
  EXPECT_EQ(got.output, "hello");
  ASSERT_EQ(got.exits.size(), 1u);
  EXPECT_EQ(got.exits[0], (ExitStatus{3, ""}));
  EXPECT_TRUE(got.errors.empty());
  // Once the shell has ended, the foreground group cell reads 0.
  EXPECT_EQ(term->foreground_group->load(), 0u);
}

TEST(LocalTerminal, AKilledShellReportsTheSignal) {
  // $$ is the shell's own pid, so the shell kills itself and the exit status carries a signal name
  // instead of a code.
  auto term = start_sh("kill -KILL $$");
  ASSERT_TRUE(term);
  auto got = collect(*term, until_disconnected);
  ASSERT_EQ(got.exits.size(), 1u);
  EXPECT_EQ(got.exits[0].signal, "SIGKILL");
}

TEST(LocalTerminal, NoOutputIsLostWhileTheChatSideDoesNotDrain) {
  // More than 64 full chunks: the reader waits on the full queue.
  constexpr std::size_t kBytes = 64 * 8192 * 3;
  // kBytes 'x' bytes followed by the three bytes "END", hence the expected size of kBytes + 3.
  auto term = start_sh("head -c " + std::to_string(kBytes) + " /dev/zero | tr '\\0' 'x'; printf END");
  ASSERT_TRUE(term);
  // Wait until the queue is full before taking anything.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Nothing is taken from the queue here, so the reader thread must fill it to kQueueCapacity and
  // then block with more output pending.
  while (term->event_receiver.size() < kQueueCapacity && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(term->event_receiver.size(), kQueueCapacity);
  // Draining after the reader has blocked shows that no chunk was dropped while it waited.
  auto got = collect(*term, until_disconnected);
  EXPECT_EQ(got.output.size(), kBytes + 3);
  EXPECT_TRUE(got.output.ends_with("xEND"));
}

TEST(LocalTerminal, OutputComesInChunksFilledWhileThePtyHasData) {
  // One pty read gives about half a chunk; the reader goes on reading while
  // more is there, so a stream arrives in chunks of up to 8192 bytes.
  constexpr std::size_t kBytes = 1'000'000;
  // 1,000,000 is not a multiple of 8192, so the total is checked separately from the size of the
  // largest chunk.
  auto term = start_sh("head -c " + std::to_string(kBytes) + " /dev/zero | tr '\\0' 'x'");
  ASSERT_TRUE(term);
  std::size_t total = 0;
  std::size_t largest = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    ReceiveError error{};
    auto event = term->event_receiver.receive_for(20ms, &error);
    // The loop ends on disconnect; otherwise it stops at the 20 s deadline.
    if (!event && error == ReceiveError::Disconnected) break;
    if (auto* out = event ? std::get_if<event::Output>(&*event) : nullptr) {
      total += out->bytes.size();
      largest = std::max(largest, out->bytes.size());
    }
  }
  EXPECT_EQ(total, kBytes);
  EXPECT_EQ(largest, kReadChunk);
}

TEST(LocalTerminal, ChunksThatWaitInTheQueueAreFull) {
  // A chunk that went out half full (the pty was empty for a moment) is
  // topped up while it waits, so a slow chat side takes full chunks.
  auto term = start_sh("head -c 2000000 /dev/zero | tr '\\0' 'x'");
  ASSERT_TRUE(term);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (term->event_receiver.size() < kQueueCapacity && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  std::vector<TerminalEvent> events;
  // Takes every queued event in one call. All but the last must be full Output chunks; std::get
  // throws if any of them is another kind of event, which fails the test.
  ASSERT_EQ(term->event_receiver.try_receive_up_to(kQueueCapacity, events), kQueueCapacity);
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    ASSERT_EQ(std::get<event::Output>(events[i]).bytes.size(), kReadChunk) << "chunk " << i;
  }
}

TEST(LocalTerminal, TheTwoThreadsHaveTheirOwnNames) {
  // Linux keeps 15 bytes of a thread's name; each thread's name fits.
  auto term = start_sh("read line");
  ASSERT_TRUE(term);
  const auto names = [] {
    std::vector<std::string> out;
    // Each entry under /proc/self/task is one thread of this process, and its comm file holds that
    // thread's name.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::string name;
      std::getline(std::ifstream(task.path() / "comm"), name);
      out.push_back(name);
    }
    return out;
  };
  const auto has = [](const std::vector<std::string>& all, std::string_view name) {
    return std::find(all.begin(), all.end(), name) != all.end();
  };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Names are read again until both appear, because the threads may not yet have named themselves
  // just after start.
  auto seen = names();
  while (!(has(seen, "mirelo-term-out") && has(seen, "mirelo-term-in")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    seen = names();
  }
  EXPECT_TRUE(has(seen, "mirelo-term-out"));
  EXPECT_TRUE(has(seen, "mirelo-term-in"));
}

TEST(LocalTerminal, StartsInItsOwnSessionOnTheTerminalWithACleanSlate) {
  testing::TempFolder dir;
  const auto report = dir.path() / "report";
  // Blocked and ignored signals in the client must not reach the shell.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  // SIGUSR1 blocked and SIGUSR2 ignored here must still show as empty SigBlk and SigIgn masks in
  // the shell's report. Both settings are restored once the two shells are started.
  pthread_sigmask(SIG_BLOCK, &block, &old);
  struct sigaction ignore{}, old_action{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGUSR2, &ignore, &old_action);
  // Opened without O_CLOEXEC, so exec would pass it on unless the start closes extra descriptors;
  // the second shell lists its descriptors to check this.
  int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec

  // The report holds the ps line (sid, pgid, tty), then stty's rows and columns, then the two mask
  // lines, then the variables. It goes to a file, so the terminal output is only "done".
  auto term = start_sh(
      "{ ps -o sid=,pgid=,tty= -p $$; stty size; "
      // Read by the shell itself: dash blocks every signal while a child it
      // started has not yet run, so a child reading the shell's mask may
      // catch that moment.
      "while IFS= read -r l; do case $l in SigBlk*|SigIgn*) echo \"$l\";; esac; done < /proc/$$/status; "
      "echo \"$TERM $COLORTERM ${MIRELO_TOKEN-unset} "
      "${MIRELO_REFRESH_TOKEN-unset} ${MIRELO_ACCESS_TOKEN-unset} $KEEP\"; } > " +
          report.string() + "; printf done",
      [] {
        // Token variables must be dropped and TERM and COLORTERM replaced, while KEEP and PATH
        // pass through.
        std::vector<std::string> env;
        const char* entries[] = {"TERM=dumb", "COLORTERM=no", "MIRELO_TOKEN=x", "MIRELO_ACCESS_TOKEN=y",
                                 "MIRELO_REFRESH_TOKEN=z", "KEEP=kept", "PATH=/usr/bin:/bin", nullptr};
        return pane_environment(entries);
      }());
  // Started while the extra descriptor is still open and the signal settings are still changed, so
  // its list shows whether the descriptor leaks.
  auto fds = start_sh("exec ls -1 /proc/self/fd");
  ::close(leaked);
  sigaction(SIGUSR2, &old_action, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(term);
  ASSERT_TRUE(fds);
  // ls's own descriptors only: the three streams and the folder it reads.
  EXPECT_EQ(collect(*fds, until_disconnected).output, "0\r\n1\r\n2\r\n3\r\n");
  auto got = collect(*term, until_disconnected);
  ASSERT_EQ(got.output, "done");
  std::ifstream in(report);
  std::string sid, pgid, tty, rows, cols;
  in >> sid >> pgid >> tty >> rows >> cols >> std::ws;
  EXPECT_EQ(sid, pgid);                // a session leader
  EXPECT_TRUE(tty.starts_with("pts/"));  // with the terminal as its controlling terminal
  EXPECT_EQ(rows + "x" + cols, "24x80");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "SigBlk:\t0000000000000000");
  std::getline(in, line);
  EXPECT_EQ(line, "SigIgn:\t0000000000000000");
  std::getline(in, line);
  EXPECT_EQ(line, "xterm-256color truecolor unset unset unset kept");
}

TEST(LocalTerminal, InputAndResizeReachTheShell) {
  // stty size prints the rows and columns after the resize, which is sent before any input.
  auto term = start_sh("read line; stty size; echo \"got $line\"");
  ASSERT_TRUE(term);
  // try_send gives a falsy result when the message is queued; the fill loop in the full-queue test
  // relies on the same convention.
  ASSERT_FALSE(term->input_sender.try_send(input::Resize{30, 100, 0, 0}));
  // "\r" is the Enter key; the terminal's default input mode turns it into the newline that read
  // waits for.
  ASSERT_TRUE(send_terminal_input(*term, "abc\r"));
  auto got = collect(*term, until_disconnected);
  EXPECT_NE(got.output.find("30 100"), std::string::npos) << got.output;
  EXPECT_NE(got.output.find("got abc"), std::string::npos) << got.output;
}

TEST(LocalTerminal, ShutdownHangsUpTheForegroundJobAndNeverWaits) {
  testing::TempFolder dir;
  const auto hup = dir.path() / "hup";
  // A foreground job (its own process group, as an interactive shell makes it)
  // that reports SIGHUP.
  auto term = start_sh("set -m; sh -c 'trap \"echo hup > " + hup.string() +
                       "; exit 0\" HUP; printf ready; while :; do sleep 0.01; done'");
  ASSERT_TRUE(term);
  // Waiting for "ready" ensures the trap is installed before shutdown.
  collect(*term, [](const Collected& c) { return c.output.find("ready") != std::string::npos; });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The foreground group cell is updated apart from the output, so it is polled until it is
  // nonzero.
  while (term->foreground_group->load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  const auto group = term->foreground_group->load();
  ASSERT_GT(group, 0u);

  const auto start = std::chrono::steady_clock::now();
  term->shutdown();
  // Under a second even with a live job: shutdown signals the group and returns without waiting
  // for it to exit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(term->closed);
  term->shutdown();  // a second time does nothing

  while (!fs::exists(hup) && std::chrono::steady_clock::now() < deadline + 10s) std::this_thread::yield();
  EXPECT_TRUE(fs::exists(hup));
}

TEST(LocalTerminal, ShutdownAfterExitSendsNoHangUp) {
  auto term = start_sh("exit 0");
  ASSERT_TRUE(term);
  auto got = collect(*term, [](const Collected& c) { return !c.exits.empty(); });
  ASSERT_EQ(got.exits.size(), 1u);
  // Recording the exit status tells shutdown that the shell is gone.
  term->exit_status = got.exits[0];
  // A stale group in the cell must not be signalled once the shell exited.
  term->foreground_group->store(static_cast<std::uint32_t>(::getpgrp()));
  term->shutdown();
  EXPECT_TRUE(term->closed);
}

TEST(LocalTerminal, QueueEndsAfterTheInputThreadWorkedThroughAFullQueue) {
  // The shell reads lines forever, so the input thread keeps writing to the pty.
  auto term = start_sh("while read l; do :; done");
  ASSERT_TRUE(term);
  // Fill the queue so that Shutdown does not fit.
  while (!term->input_sender.try_send(input::Bytes{"x\r"})) {
  }
  // Moved out so that the event queue's receiving end stays alive outside term through shutdown.
  auto receiver = std::move(term->event_receiver);
  // Held in a local so the flag can still be polled after shutdown.
  auto worker_done = term->input_worker_done;
  term->shutdown();
  // The input thread still ends: it sees its queue disconnected.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!worker_done->load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(worker_done->load());
}

TEST(LocalTerminal, FailedStartNamesTheProgram) {
  LaunchOptions options;
  // No such program exists, so the start fails; the message uses program_name, not the path.
  options.command.program = "/nonexistent/shell";
  options.command.program_name = "Nushell";
  auto term = start_local_terminal(std::move(options));
  ASSERT_FALSE(term);
  EXPECT_EQ(term.error().message(), "Could not start Nushell");
}

TEST(LocalTerminal, TheConfigurationIsOneLine) {
  EXPECT_EQ(kShellIntegrationConfig,
            R"($env.config.show_banner = false; $env.config.shell_integration.osc133 = true; )"
            R"($env.config.shell_integration.osc7 = true; def "<<" [] { print --no-newline )"
            R"($"\u{1b}]777;mirelo;chat;($env.MIRELO_PANE_TOKEN)\u{7}" })");
  EXPECT_EQ(kShellIntegrationConfig.size(), 211u);
}

TEST(LocalTerminal, ThePaneShellInheritsNeitherTheTokensNorTheTmuxTheClientRunsIn) {
  // Only the exact names TMUX, TMUX_PANE and the four token variables are dropped. TMUX_TMPDIR and
  // TMUXX, which merely share the prefix, are kept in order. TERM and COLORTERM are removed from
  // their place and added at the end with fixed values.
  const char* entries[] = {"TERM=screen", "COLORTERM=no", "MIRELO_TOKEN=x", "MIRELO_ACCESS_TOKEN=y",
                           "MIRELO_REFRESH_TOKEN=z", "MIRELO_PANE_TOKEN=p", "TMUX=/tmp/tmux-1000/default,4242,0",
                           "TMUX_PANE=%3", "TMUX_TMPDIR=/run/t", "TMUXX=1", "HOME=/home/me", nullptr};
  EXPECT_EQ(pane_environment(entries),
            (std::vector<std::string>{"TMUX_TMPDIR=/run/t", "TMUXX=1", "HOME=/home/me", "TERM=xterm-256color",
                                      "COLORTERM=truecolor"}));
}

TEST(LocalTerminal, EachPaneShellHasATokenOfItsOwnInItsEnvironment) {
  // The inherited MIRELO_PANE_TOKEN must be replaced, leaving exactly one entry with the fresh
  // token.
  const char* entries[] = {"MIRELO_PANE_TOKEN=inherited", "KEEP=kept", "PATH=/usr/bin:/bin", nullptr};
  auto first = pane_shell_options("/opt/mirelo/mirelo-nu", "/start", entries);
  // Same inputs as the first call, so a different token shows that each call makes its own.
  auto second = pane_shell_options("/opt/mirelo/mirelo-nu", "/start", entries);
  EXPECT_EQ(first.command.program, "/opt/mirelo/mirelo-nu");
  EXPECT_EQ(first.command.args,
            (std::vector<std::string>{"--interactive", "--execute", std::string(kShellIntegrationConfig)}));
  EXPECT_EQ(first.working_directory, "/start");
  EXPECT_GE(first.chat_token.size(), 32u);
  EXPECT_NE(first.chat_token, second.chat_token);
  std::vector<std::string> token_entries;
  for (const auto& entry : first.command.env) {
    if (entry.starts_with("MIRELO_PANE_TOKEN=")) token_entries.push_back(entry);
  }
  EXPECT_EQ(token_entries, std::vector<std::string>{"MIRELO_PANE_TOKEN=" + first.chat_token});

  // A stand-in shell prints the mark as `<<` does, with the token it was
  // given: its own tracker takes it, the other shell's does not.
  auto run = [](LaunchOptions options, const std::string& token_of) {
    options.command.program = "/bin/sh";
    options.command.args = {"-c", "printf '\\033]777;mirelo;chat;%s\\007' \"$MIRELO_PANE_TOKEN\""};
    options.chat_token = token_of;
    auto term = start_local_terminal(std::move(options));
    EXPECT_TRUE(term);
    if (!term) return false;
    (*term)->parser->process(collect(**term, until_disconnected).output);
    return (*term)->parser->hooks().chat_requested;
  };
  EXPECT_TRUE(run(first, first.chat_token));
  EXPECT_FALSE(run(first, second.chat_token));
}

TEST(LocateBundledNushell, Rules) {
  testing::TempFolder dir;
  const auto self = dir.path() / "mirelo";
  const auto nu = dir.path() / "mirelo-nu";
  const std::string missing = "Bundled Nushell is missing. Re-run the Mirelo installer to restore mirelo-nu.";
  const std::string cannot_run = "Bundled Nushell cannot run. Re-run the Mirelo installer to repair its permissions.";
  auto message = [&] {
    auto found = locate_bundled_nushell_beside(self);
    return found ? std::string("ok:") + found->string() : found.error().message();
  };

  // Nothing beside self yet.
  EXPECT_EQ(message(), missing);
  // A folder by that name still counts as missing.
  fs::create_directory(nu);
  EXPECT_EQ(message(), missing);
  fs::remove(nu);
  std::ofstream(nu) << "#!/bin/sh\n";
  // A file without any execute bit cannot run.
  fs::permissions(nu, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(message(), cannot_run);
  // Any one of the owner, group or other execute bits is enough.
  for (auto bit : {fs::perms::owner_exec, fs::perms::group_exec, fs::perms::others_exec}) {
    fs::permissions(nu, fs::perms::owner_read | bit);
    EXPECT_EQ(message(), "ok:" + nu.string());
  }
  // A link to an executable file is followed; a dangling one is missing.
  const auto real = dir.path() / "real-nu";
  fs::rename(nu, real);
  fs::create_symlink(real, nu);
  EXPECT_EQ(message(), "ok:" + nu.string());
  // The link now dangles, so it counts as missing.
  fs::remove(real);
  EXPECT_EQ(message(), missing);

  // A bare name has no folder part, so no installation folder can be found.
  EXPECT_EQ(locate_bundled_nushell_beside("mirelo").error().message(),
            "Could not locate Mirelo's installation folder");
}

}  // namespace
}  // namespace mirelo::local_terminal
