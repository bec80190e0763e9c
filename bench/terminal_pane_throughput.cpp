// The terminal pane beside tmux, in one run: `cat` of a 100 MB text in a
// 45 x 25 pane of the real client (`mirelo demo`, F6), in a tmux window of
// the same size with a client attached, and into a bare pseudo-terminal.
// Both terminals draw to a pseudo-terminal that this program reads and
// discards, and both run the same stand-in shell: it announces itself, waits
// for Enter, runs `cat`, prints an end mark and then waits quietly. A run ends
// when the end mark reaches the outer terminal.
//
// Printed for mirelo and tmux (server and client together) with the ratio:
// throughput (and its share of the pane's cap: 64 chunks of 8192 bytes per
// 20 ms tick), CPU seconds during the `cat`, the system calls per MB with
// the busiest four (counted by `perf stat` on the syscall tracepoints, when
// perf can, during a second `cat` of the file's first 20 MB), RSS before
// and after the first `cat` (and the anonymous part, which leaves out the
// mapped executable and shared libraries), and CPU used in 10 idle seconds
// with the pane open. Also the bare pty's throughput, the pane's VT100
// screen alone on 10 MB of the same text, and what one thread waking every
// 20 ms costs on this machine (the pane's input thread and the chat loop's
// tick each wake that often).
//
// Usage: bench_terminal_pane_throughput [--mirelo PATH] [--megabytes N] [--idle-seconds S]
//                                       [--size COLUMNSxROWS] (the pane's size) [--no-syscalls]
// (bench/terminal_pane_throughput_tmux.sh runs it with the build's mirelo).

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "local_terminal/terminal_screen.hpp"
#include "presentation/frame_layout.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the pane can take: 64 chunks of 8192 bytes every 20 ms.
constexpr double kPaneCapMbPerS = 64.0 * 8192 / 0.020 / 1e6;
constexpr std::size_t kHistoryLines = 4000;  // the pane's scrollback; tmux gets the same
constexpr std::string_view kReadyMark = "%&%&%&%&";
constexpr std::string_view kEndMark = "@#@#@#@#";
constexpr std::string_view kSampleEndMark = "#@#@#@#@";
// The second, shorter cat during which perf counts the system calls (perf
// slows every thread switch, so the first cat runs without it).
constexpr std::size_t kSyscallSampleBytes = 20'000'000;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// Lines of mixed text and colour, as a build log or a listing looks.
std::string sample_text(std::size_t bytes) {
  const std::string line =
      "drwxr-xr-x 2 user group  4096 Dec 14 07:00 \x1b[1;34msrc\x1b[0m  some/longer/path/name.cpp: ok\r\n";
  std::string out;
  out.reserve(bytes + line.size() + 16);
  std::size_t n = 0;
  while (out.size() < bytes) out += std::to_string(n++) + " " + line;
  out.resize(bytes);
  return out;
}

// The shell of every run: announces itself, waits for a line, runs cat, and
// prints the end mark; at the next line the same for the sample of the file
// that the system calls are counted on; then it reads its input until the
// terminal goes.
std::string standin_shell() {
  const std::string file = "\"${MIRELO_BENCH_FILE:-$1}\"";
  return "#!/bin/sh\n"
         "stty size > \"${MIRELO_BENCH_DIR:-/tmp}/size.$$\" 2>/dev/null\n"
         "printf '%s\\r\\n' '" + std::string(kReadyMark) + "'\n"
         "IFS= read -r _\n"
         "cat " + file + "\n"
         "printf '%s\\r\\n' '" + std::string(kEndMark) + "'\n"
         "IFS= read -r _\n"
         "head -c " + std::to_string(kSyscallSampleBytes) + " " + file + "\n"
         "printf '%s\\r\\n' '" + std::string(kSampleEndMark) + "'\n"
         "exec cat >/dev/null\n";
}

struct Usage {
  double cpu_seconds = 0;  // user + system, all threads, the ended ones included
  double rss_mb = 0;
  double anon_mb = 0;
};

Usage usage_of(pid_t pid) {
  Usage u;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  auto close = text.rfind(')');
  if (close == std::string::npos) return u;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> f((std::istream_iterator<std::string>(fields)), {});
  if (f.size() > 13) {
    u.cpu_seconds = (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) u.rss_mb = std::stod(line.substr(6)) / 1024.0;
    if (line.starts_with("RssAnon:")) u.anon_mb = std::stod(line.substr(8)) / 1024.0;
  }
  return u;
}

Usage operator+(Usage a, const Usage& b) {
  a.cpu_seconds += b.cpu_seconds;
  a.rss_mb += b.rss_mb;
  a.anon_mb += b.anon_mb;
  return a;
}

// Nanoseconds on the CPU of every live thread of `pid`, per thread (precise,
// for the small idle figures).
std::map<std::string, long long> thread_cpu_ns(pid_t pid) {
  std::map<std::string, long long> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    long long ns = 0;
    if (in >> ns) out[task.path().filename().string()] = ns;
  }
  return out;
}

double idle_cpu_ms(const std::vector<pid_t>& pids, std::chrono::seconds span) {
  std::vector<std::map<std::string, long long>> before;
  for (pid_t p : pids) before.push_back(thread_cpu_ns(p));
  std::this_thread::sleep_for(span);
  long long total = 0;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    for (const auto& [tid, ns] : thread_cpu_ns(pids[i])) {
      auto it = before[i].find(tid);
      total += ns - (it == before[i].end() ? 0 : it->second);
    }
  }
  return static_cast<double>(total) / 1e6;
}

// A program on a pseudo-terminal of its own; a thread reads (and drops) what
// it draws and notes when each mark first appears.
class OuterTerminal {
 public:
  OuterTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::uint16_t rows,
                std::uint16_t cols, const fs::path& cwd) {
    winsize size{rows, cols, 0, 0};
    pid_ = ::forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ < 0) die("forkpty failed");
    if (pid_ == 0) {
      for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    reader_ = std::thread([this] { read_loop(); });
  }
  ~OuterTerminal() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(fd_);
    if (reader_.joinable()) reader_.join();
  }

  pid_t pid() const { return pid_; }
  void type(std::string_view bytes) {
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) die("write to terminal");
  }

  // Waits until `mark` has appeared (counted from the start); its time.
  std::optional<Clock::time_point> wait_for(std::string_view mark, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        if (auto it = seen_.find(std::string(mark)); it != seen_.end()) return it->second;
        if (ended_) return std::nullopt;
      }
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }

  // Waits for the program to end by itself.
  bool wait_exit(std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  void read_loop() {
    std::vector<char> buffer(1 << 16);
    std::string tail;
    for (;;) {
      ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const auto now = Clock::now();
      tail.append(buffer.data(), static_cast<std::size_t>(n));
      std::lock_guard lock(mutex_);
      for (std::string_view mark : {kReadyMark, kEndMark, kSampleEndMark}) {
        if (!seen_.contains(std::string(mark)) && tail.find(mark) != std::string::npos) seen_[std::string(mark)] = now;
      }
      if (tail.size() > 64) tail.erase(0, tail.size() - 16);
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
  }

  int fd_ = -1;
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::map<std::string, Clock::time_point> seen_;
  bool ended_ = false;
};

// System calls by name, counted by `perf stat` on the syscall tracepoints.
using SyscallCounts = std::map<std::string, double>;

struct Result {
  double mb_per_s = 0;
  double cpu_seconds = 0;
  Usage before;
  Usage after;
  double idle_ms = 0;
  std::optional<SyscallCounts> syscalls;  // none when perf could not count
  double syscall_megabytes = 0;           // the size of the sample they were counted on
};

struct Setup {
  fs::path dir;
  fs::path sample;
  fs::path shell;
  std::size_t bytes = 0;
  std::chrono::seconds idle{10};
  std::uint16_t rows = 25;
  std::uint16_t cols = 45;
  bool count_syscalls = true;
};

// `perf stat` counting every system call of the processes `pids` (all their
// threads) from construction until `stop`.
class SyscallCounter {
 public:
  SyscallCounter(const Setup& s, const std::vector<pid_t>& pids, const char* who)
      : out_(s.dir / (std::string("perf-") + who + ".csv")) {
    if (!s.count_syscalls || std::system("perf --version >/dev/null 2>&1") != 0) return;
    std::string list;
    for (pid_t p : pids) list += (list.empty() ? "" : ",") + std::to_string(p);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("perf", "perf", "stat", "-x,", "--no-big-num", "-e", "syscalls:sys_enter_*", "-p", list.c_str(), "-o",
               out_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // perf opens a counter per tracepoint and thread before it counts.
    std::this_thread::sleep_for(2s);
  }

  std::optional<SyscallCounts> stop() {
    if (pid_ <= 0) return std::nullopt;
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::ifstream in(out_);
    SyscallCounts counts;
    for (std::string line; std::getline(in, line);) {
      // count,unit,event,...
      const auto first = line.find(',');
      const auto event = line.find("syscalls:sys_enter_");
      if (first == std::string::npos || event == std::string::npos) continue;
      const std::string count = line.substr(0, first);
      if (count.empty() || !std::isdigit(static_cast<unsigned char>(count[0]))) continue;
      std::string name = line.substr(event + 19);
      name = name.substr(0, name.find(','));
      if (const double n = std::stod(count); n > 0) counts[name] += n;
    }
    if (counts.empty()) return std::nullopt;
    return counts;
  }

 private:
  fs::path out_;
  pid_t pid_ = -1;
};

void check_pane_size(const Setup& s, const char* who) {
  for (const auto& entry : fs::directory_iterator(s.dir)) {
    if (!entry.path().filename().string().starts_with("size.")) continue;
    std::ifstream in(entry.path());
    int rows = 0, cols = 0;
    in >> rows >> cols;
    fs::remove(entry.path());
    if (rows != s.rows || cols != s.cols) {
      die(std::string(who) + ": the pane is " + std::to_string(cols) + "x" + std::to_string(rows) + ", not " +
          std::to_string(s.cols) + "x" + std::to_string(s.rows));
    }
  }
}

// One cat through an outer terminal whose drawing processes are `pids`.
Result measure(const Setup& s, OuterTerminal& outer, const std::vector<pid_t>& pids, const char* who) {
  if (!outer.wait_for(kReadyMark, 30s)) die(std::string(who) + ": the stand-in shell did not appear");
  check_pane_size(s, who);
  std::this_thread::sleep_for(500ms);
  Result r;
  for (pid_t p : pids) r.before = r.before + usage_of(p);
  const auto start = Clock::now();
  outer.type("\r");
  auto end = outer.wait_for(kEndMark, 600s);
  if (!end) die(std::string(who) + ": the end mark did not appear");
  for (pid_t p : pids) r.after = r.after + usage_of(p);
  r.cpu_seconds = r.after.cpu_seconds - r.before.cpu_seconds;
  r.mb_per_s = static_cast<double>(s.bytes) / 1e6 / std::chrono::duration<double>(*end - start).count();
  std::this_thread::sleep_for(1s);
  if (s.count_syscalls) {
    SyscallCounter syscalls(s, pids, who);
    outer.type("\r");
    if (!outer.wait_for(kSampleEndMark, 600s)) die(std::string(who) + ": the sample's end mark did not appear");
    r.syscalls = syscalls.stop();
    r.syscall_megabytes = static_cast<double>(std::min(kSyscallSampleBytes, s.bytes)) / 1e6;
  }
  std::this_thread::sleep_for(1s);
  r.idle_ms = idle_cpu_ms(pids, s.idle);
  return r;
}

std::vector<std::string> base_env() {
  return {"TERM=xterm-256color", "LC_ALL=C.UTF-8", "LANG=C.UTF-8"};
}

Result run_mirelo(const Setup& s, const fs::path& mirelo) {
  // A copy of the client with the stand-in beside it as its shipped shell.
  const fs::path install = s.dir / "install";
  fs::create_directories(install);
  fs::copy_file(mirelo, install / "mirelo", fs::copy_options::overwrite_existing);
  fs::copy_file(s.shell, install / "mirelo-nu", fs::copy_options::overwrite_existing);
  fs::permissions(install / "mirelo-nu", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);

  // The outer size whose pane has the size asked for.
  const mirelo::app::App app("Explorer", true);
  std::optional<std::pair<std::uint16_t, std::uint16_t>> outer;
  for (std::uint16_t h = s.rows; h < 300 && !outer; ++h) {
    for (std::uint16_t w = s.cols; w < 600; ++w) {
      auto [rows, cols] = mirelo::presentation::terminal_pane_size(app.status, w, h);
      if (rows == s.rows && cols == s.cols) {
        outer = {h, w};
        break;
      }
    }
  }
  if (!outer) die("no window size gives that pane size");

  auto env = base_env();
  env.push_back("MIRELO_BENCH_FILE=" + s.sample.string());
  env.push_back("MIRELO_BENCH_DIR=" + s.dir.string());
  env.push_back("MIRELO_CONFIG_DIR=" + (s.dir / "config").string());
  OuterTerminal term({(install / "mirelo").string(), "demo"}, env, outer->first, outer->second, s.dir);
  std::this_thread::sleep_for(1s);
  term.type("\x1b[17~");  // F6
  Result r = measure(s, term, {term.pid()}, "mirelo");
  term.type("\x11");  // Ctrl+Q
  if (!term.wait_exit(10s)) std::fprintf(stderr, "bench: mirelo did not end on Ctrl+Q\n");
  return r;
}

Result run_tmux(const Setup& s) {
  const std::string socket = "mirelo-bench-" + std::to_string(::getpid());
  const fs::path conf = s.dir / "tmux.conf";
  std::ofstream(conf) << "set-option -g status off\nset-option -g history-limit " << kHistoryLines << "\n";
  const std::string start = "tmux -L " + socket + " -f " + conf.string() + " new-session -d -x " +
                            std::to_string(s.cols) + " -y " + std::to_string(s.rows) + " 'sh " + s.shell.string() +
                            " " + s.sample.string() + "'";
  if (std::system(("MIRELO_BENCH_DIR=" + s.dir.string() + " " + start).c_str()) != 0) die("tmux did not start");
  std::string pid_text;
  if (FILE* p = ::popen(("tmux -L " + socket + " display-message -p '#{pid}'").c_str(), "r")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, p)) pid_text = line;
    ::pclose(p);
  }
  const pid_t server = static_cast<pid_t>(std::atoi(pid_text.c_str()));
  if (server <= 0) die("no tmux server pid");
  Result r;
  {
    OuterTerminal client({"tmux", "-L", socket, "attach-session"}, base_env(), s.rows, s.cols, s.dir);
    r = measure(s, client, {server, client.pid()}, "tmux");
  }
  std::system(("tmux -L " + socket + " kill-server 2>/dev/null").c_str());
  return r;
}

double run_bare_pty(const Setup& s) {
  int fd = -1;
  winsize size{s.rows, s.cols, 0, 0};
  const auto start = Clock::now();
  pid_t pid = ::forkpty(&fd, nullptr, nullptr, &size);
  if (pid < 0) die("forkpty failed");
  if (pid == 0) {
    ::execlp("cat", "cat", s.sample.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  const auto end = Clock::now();
  ::close(fd);
  ::waitpid(pid, nullptr, 0);
  return static_cast<double>(s.bytes) / 1e6 / std::chrono::duration<double>(end - start).count();
}

// The pane's VT100 screen alone, fed in 8 KB chunks as the drain does.
double screen_alone_mb_per_s(const Setup& s) {
  const std::string text = sample_text(10'000'000);
  mirelo::local_terminal::TerminalScreen screen(s.rows, s.cols, {});
  const auto start = Clock::now();
  for (std::size_t at = 0; at < text.size(); at += 8192) screen.process(std::string_view(text).substr(at, 8192));
  const auto end = Clock::now();
  return static_cast<double>(text.size()) / 1e6 / std::chrono::duration<double>(end - start).count();
}

// The CPU one thread spends in `span` waiting 20 ms at a time on a condition
// variable, as the pane's input thread does (the chat loop's 20 ms tick costs
// about the same): what timer wake-ups cost on this machine.
double bare_wait_ms(std::chrono::seconds span) {
  std::mutex m;
  std::condition_variable cv;
  timespec t0{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
  const auto end = Clock::now() + span;
  std::unique_lock lock(m);
  while (Clock::now() < end) cv.wait_until(lock, Clock::now() + 20ms);
  timespec t1{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
  return static_cast<double>(t1.tv_sec - t0.tv_sec) * 1e3 + static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e6;
}

void print_row(const char* name, double mirelo, double tmux, const char* format) {
  std::printf("%-26s", name);
  std::printf(format, mirelo);
  std::printf(format, tmux);
  if (tmux > 0) std::printf("%12.2f", mirelo / tmux);
  std::printf("\n");
}

// The system calls per MB of the `cat`, in all and for the busiest four of
// either program.
void print_syscalls(const Result& pane, const Result& tmux) {
  if (!pane.syscalls || !tmux.syscalls) {
    std::printf("%-26s%12s%12s\n", "syscalls per MB", "n/a", "n/a");
    return;
  }
  const auto total = [](const SyscallCounts& c) {
    double sum = 0;
    for (const auto& [name, n] : c) sum += n;
    return sum;
  };
  print_row("syscalls per MB", total(*pane.syscalls) / pane.syscall_megabytes,
            total(*tmux.syscalls) / tmux.syscall_megabytes, "%12.0f");
  std::map<std::string, double> busiest;
  for (const auto* counts : {&*pane.syscalls, &*tmux.syscalls}) {
    std::vector<std::pair<double, std::string>> order;
    for (const auto& [name, n] : *counts) order.emplace_back(n, name);
    std::sort(order.rbegin(), order.rend());
    for (std::size_t i = 0; i < order.size() && i < 4; ++i) busiest[order[i].second] = 0;
  }
  for (const auto& [name, unused] : busiest) {
    const auto of = [&](const Result& r) {
      auto it = r.syscalls->find(name);
      return it == r.syscalls->end() ? 0.0 : it->second / r.syscall_megabytes;
    };
    const std::string label = "  " + name;
    std::printf("%-26s%12.0f%12.0f\n", label.c_str(), of(pane), of(tmux));
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path mirelo = fs::canonical("/proc/self/exe").parent_path().parent_path() / "mirelo";
  Setup s;
  s.bytes = 100'000'000;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--mirelo" && i + 1 < argc) {
      mirelo = argv[++i];
    } else if (arg == "--megabytes" && i + 1 < argc) {
      s.bytes = static_cast<std::size_t>(std::atof(argv[++i]) * 1e6);
    } else if (arg == "--idle-seconds" && i + 1 < argc) {
      s.idle = std::chrono::seconds(std::atoi(argv[++i]));
    } else if (arg == "--size" && i + 1 < argc) {
      unsigned cols = 0, rows = 0;
      if (std::sscanf(argv[++i], "%ux%u", &cols, &rows) != 2 || cols < 1 || rows < 1 || cols > 500 || rows > 200) {
        die("--size takes COLUMNSxROWS");
      }
      s.cols = static_cast<std::uint16_t>(cols);
      s.rows = static_cast<std::uint16_t>(rows);
    } else if (arg == "--no-syscalls") {
      s.count_syscalls = false;
    } else {
      die("usage: bench_terminal_pane_throughput [--mirelo PATH] [--megabytes N] [--idle-seconds S] "
          "[--size COLUMNSxROWS] [--no-syscalls]");
    }
  }
  if (!fs::exists(mirelo)) die("no client at " + mirelo.string() + " (--mirelo PATH)");
  if (std::system("tmux -V >/dev/null 2>&1") != 0) die("tmux is not installed");
  ::signal(SIGPIPE, SIG_IGN);

  char templ[] = "/tmp/mirelo-bench-XXXXXX";
  if (!::mkdtemp(templ)) die("mkdtemp failed");
  s.dir = templ;
  s.sample = s.dir / "sample.txt";
  s.shell = s.dir / "standin.sh";
  std::ofstream(s.sample, std::ios::binary) << sample_text(s.bytes);
  std::ofstream(s.shell) << standin_shell();
  fs::permissions(s.shell, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);

  const double bare = run_bare_pty(s);
  const Result tmux = run_tmux(s);
  const Result pane = run_mirelo(s, mirelo);
  const double screen = screen_alone_mb_per_s(s);
  const double wait_floor = bare_wait_ms(s.idle) * 10.0 / static_cast<double>(s.idle.count());
  fs::remove_all(s.dir);

  const double megabytes = static_cast<double>(s.bytes) / 1e6;
  std::printf("cat of %.0f MB in a %ux%u pane; tmux with a client attached and history-limit %zu\n", megabytes,
              unsigned{s.cols}, unsigned{s.rows}, kHistoryLines);
  std::printf("%-26s%12s%12s%12s\n", "", "mirelo", "tmux", "mirelo/tmux");
  print_row("throughput (MB/s)", pane.mb_per_s, tmux.mb_per_s, "%12.1f");
  print_row("  share of bare pty (%)", 100 * pane.mb_per_s / bare, 100 * tmux.mb_per_s / bare, "%12.0f");
  print_row("  share of pane cap (%)", 100 * pane.mb_per_s / kPaneCapMbPerS, 100 * tmux.mb_per_s / kPaneCapMbPerS,
            "%12.0f");
  print_row("CPU during cat (s)", pane.cpu_seconds, tmux.cpu_seconds, "%12.2f");
  print_syscalls(pane, tmux);
  print_row("RSS before cat (MB)", pane.before.rss_mb, tmux.before.rss_mb, "%12.1f");
  print_row("  anonymous (MB)", pane.before.anon_mb, tmux.before.anon_mb, "%12.1f");
  print_row("RSS after cat (MB)", pane.after.rss_mb, tmux.after.rss_mb, "%12.1f");
  print_row("  anonymous (MB)", pane.after.anon_mb, tmux.after.anon_mb, "%12.1f");
  print_row("idle CPU in 10 s (ms)", pane.idle_ms * 10.0 / static_cast<double>(s.idle.count()),
            tmux.idle_ms * 10.0 / static_cast<double>(s.idle.count()), "%12.1f");
  std::printf("bare pty: %.1f MB/s; the pane's VT100 screen alone: %.0f MB/s\n", bare, screen);
  std::printf("one thread waking every 20 ms costs %.1f ms of CPU in 10 s here (the pane has two such rhythms)\n",
              wait_floor);
  return 0;
}
