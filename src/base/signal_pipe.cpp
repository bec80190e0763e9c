/*
 * Routes the listed signals into a non-blocking pipe through one process-wide handler, and keeps
 * the handlers it displaced so pause and the destructor can put them back. drain empties the pipe
 * into a set of signal numbers.
 */
#include "base/signal_pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace mirelo {
namespace {

// The write end of the installed watch; -1 while none is installed.
volatile sig_atomic_t handler_fd = -1;

void on_signal(int signal) {
  // The write may change errno, and the interrupted code could be reading it.
  const int saved = errno;
  const int fd = handler_fd;
  const auto byte = static_cast<unsigned char>(signal);
  if (fd >= 0) (void)!::write(fd, &byte, 1);
  errno = saved;
}

}  // namespace

SignalPipe::SignalPipe(std::initializer_list<int> signals) : signals_(signals) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_end_.reset(fds[0]);
  write_end_.reset(fds[1]);
  resume();
}

SignalPipe::~SignalPipe() { pause(); }

void SignalPipe::resume() {
  if (!read_end_.valid() || installed_) return;
  handler_fd = write_end_.get();
  struct sigaction action {};
  action.sa_handler = &on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  bool all = true;
  for (int signal : signals_) {
    Installed entry{signal, {}};
    if (::sigaction(signal, &action, &entry.previous) == 0) {
      previous_.push_back(entry);
    } else {
      all = false;
    }
  }
  installed_ = all;
  // A partial install is rolled back, so ok() stays false and no signal is half watched.
  if (!all) pause();
}

void SignalPipe::pause() {
  // Restoring in reverse means a signal listed twice ends with the handler it had before the first
  // install.
  for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) ::sigaction(it->signal, &it->previous, nullptr);
  previous_.clear();
  installed_ = false;
  handler_fd = -1;
}

SignalPipe::Arrived SignalPipe::drain() {
  Arrived arrived;
  if (!read_end_.valid()) return arrived;
  unsigned char buffer[64];
  for (;;) {
    const ssize_t n = ::read(read_end_.get(), buffer, sizeof buffer);
    // On the non-blocking pipe an empty read fails with EAGAIN, which ends the loop.
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) arrived.add(buffer[i]);
  }
  return arrived;
}

}  // namespace mirelo
