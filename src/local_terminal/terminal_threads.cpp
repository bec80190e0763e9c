#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/output.hpp"
#include "local_terminal/local_terminal.hpp"

namespace mirelo::local_terminal {

namespace {

using namespace std::chrono_literals;

// Linux keeps at most 15 bytes of a thread's name: "mirelo-terminal-output"
// and "mirelo-terminal-input" both become this prefix.
constexpr const char* kThreadName = "mirelo-terminal";

void name_this_thread() { ::pthread_setname_np(::pthread_self(), kThreadName); }

void hang_up_foreground(int controller) {
  if (std::uint32_t group = foreground_process_group(controller); group > 0) {
    ::kill(-static_cast<pid_t>(group), SIGHUP);
  }
}

}  // namespace

void terminal_output_worker(UniqueFd reader, EventQueue::Sender events) {
  name_this_thread();
  std::string buffer(kReadChunk, '\0');
  for (;;) {
    ssize_t n = ::read(reader.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n > 0) {
      if (!events.send(event::Output{buffer.substr(0, static_cast<std::size_t>(n))})) break;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EIO) break;
    events.send(event::Error{fmt::format("Terminal output: {}", IoError::last().message())});
    break;
  }
}

void terminal_input_worker(InputQueue::Receiver inputs, EventQueue::Sender events, SharedProcessGroup foreground,
                           UniqueFd controller, UniqueFd writer, ChildProcess child,
                           std::shared_ptr<std::atomic<bool>> done) {
  name_this_thread();
  bool exit_sent = false;
  // The cell is cleared before Exited goes out: a shutdown that reads it
  // while this thread waits on a full queue must not signal a reaped group.
  const auto send_exited = [&](ExitStatus status) {
    foreground->store(0, std::memory_order_relaxed);
    exit_sent = true;
    events.send(event::Exited{std::move(status)});
  };
  for (;;) {
    foreground->store(foreground_process_group(controller.get()), std::memory_order_relaxed);
    ReceiveError error{};
    if (auto message = inputs.receive_for(20ms, &error)) {
      if (auto* bytes = std::get_if<input::Bytes>(&*message)) {
        if (auto written = write_all(writer.get(), bytes->bytes); !written) {
          events.send(event::Error{fmt::format("Terminal input: {}", written.error().message())});
          break;
        }
      } else if (auto* size = std::get_if<input::Resize>(&*message)) {
        if (auto resized = resize_pty(controller.get(), size->rows, size->cols); !resized) {
          events.send(event::Error{fmt::format("Terminal resize: {}", resized.error().message())});
        }
      } else {
        hang_up_foreground(controller.get());
        break;
      }
    } else if (error == ReceiveError::Disconnected) {
      hang_up_foreground(controller.get());
      break;
    }
    auto status = child.try_wait();
    if (!status) {
      events.send(event::Error{fmt::format("Terminal status: {}", status.error().message())});
      break;
    }
    if (*status) {
      send_exited(**status);
      break;
    }
  }
  if (!exit_sent) (void)child.kill();
  writer.reset();
  controller.reset();
  if (auto status = child.wait(); status && !exit_sent) send_exited(*status);
  foreground->store(0, std::memory_order_relaxed);
  inputs.reset();
  events.reset();
  done->store(true);
}

}  // namespace mirelo::local_terminal
