#pragma once

// The program's one signal self-pipe. While a watch is installed, a
// process-wide handler writes one byte per signal (its number) to a
// non-blocking pipe, so a poll() loop wakes for the signal on whichever
// thread the kernel delivered it. The previous handlers come back when the
// watch pauses or ends. One watch at a time.

#include <signal.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/unique_fd.hpp"

namespace mirelo {

class SignalPipe {
 public:
  // The signals that arrived, by number.
  class Arrived {
   public:
    bool has(int signal) const { return signal > 0 && signal < 64 && (bits_ >> signal & 1) != 0; }
    bool empty() const { return bits_ == 0; }
    void add(int signal) {
      if (signal > 0 && signal < 64) bits_ |= std::uint64_t{1} << signal;
    }

   private:
    std::uint64_t bits_ = 0;
  };

  // Creates the pipe and installs the handler for `signals`.
  explicit SignalPipe(std::initializer_list<int> signals);
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // Whether every signal is being listened for.
  bool ok() const { return read_end_.valid() && installed_; }
  // Readable when a signal has arrived.
  int fd() const { return read_end_.get(); }

  // Puts the previous handlers back for a while (a blocking call in between
  // should end on the signal as it would without the watch), and installs
  // the watch again.
  void pause();
  void resume();

  // Takes what the handler wrote since the last call.
  Arrived drain();

 private:
  struct Installed {
    int signal;
    struct sigaction previous;
  };

  std::vector<int> signals_;
  std::vector<Installed> previous_;
  UniqueFd read_end_;
  UniqueFd write_end_;
  bool installed_ = false;
};

}  // namespace mirelo
