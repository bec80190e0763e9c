#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/output.hpp"
#include "local_terminal/local_terminal.hpp"

namespace mirelo::local_terminal {

namespace {

using namespace std::chrono_literals;

// Linux keeps at most 15 bytes of a thread's name, so the two threads go by
// short names that still tell them apart.
constexpr const char* kOutputThreadName = "mirelo-term-out";
constexpr const char* kInputThreadName = "mirelo-term-in";

void name_this_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

void hang_up_foreground(int controller) {
  if (std::uint32_t group = foreground_process_group(controller); group > 0) {
    ::kill(-static_cast<pid_t>(group), SIGHUP);
  }
}

// One chunk of output: reads while the pty has data, until the chunk is
// full. The reader does not block (see terminal_output_worker), so a read
// that finds the pty empty ends the chunk, and only an empty chunk waits in
// poll() for the shell to write.
struct Chunk {
  std::string bytes;
  int error = 0;  // errno of a failed read after the bytes (0: none)
  bool ended = false;  // end of input or EIO after the bytes
};

Chunk read_chunk(int fd) {
  Chunk chunk;
  std::size_t have = 0;
  chunk.bytes.resize_and_overwrite(kReadChunk, [&](char* out, std::size_t size) {
    while (have < size) {
      const ssize_t n = ::read(fd, out + have, size - have);
      if (n > 0) {
        have += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (have > 0) break;
        pollfd ready{fd, POLLIN, 0};
        (void)::poll(&ready, 1, -1);  // the read that follows tells what came
        continue;
      }
      if (n == 0 || errno == EIO) {
        chunk.ended = true;
      } else {
        chunk.error = errno;
      }
      break;
    }
    return have;
  });
  return chunk;
}

// Tops up the last output chunk still waiting in the queue with the front of
// `next`: a chunk that went out half full (the pty was empty for a moment)
// fills up while the chat side has not taken it yet.
bool merge_output(TerminalEvent& last, TerminalEvent& next) {
  auto* waiting = std::get_if<event::Output>(&last);
  auto* more = std::get_if<event::Output>(&next);
  if (!waiting || !more || waiting->bytes.size() >= kReadChunk) return false;
  const std::size_t n = std::min(kReadChunk - waiting->bytes.size(), more->bytes.size());
  waiting->bytes.append(more->bytes, 0, n);
  more->bytes.erase(0, n);
  return more->bytes.empty();
}

}  // namespace

void terminal_output_worker(UniqueFd reader, EventQueue::Sender events) {
  name_this_thread(kOutputThreadName);
  // The flag belongs to the open pty that the input thread writes through
  // too; write_all waits in poll() when a write would block.
  if (const int flags = ::fcntl(reader.get(), F_GETFL); flags >= 0) {
    (void)::fcntl(reader.get(), F_SETFL, flags | O_NONBLOCK);
  }
  for (;;) {
    Chunk chunk = read_chunk(reader.get());
    if (!chunk.bytes.empty() && !events.send_merging(event::Output{std::move(chunk.bytes)}, merge_output)) break;
    if (chunk.ended) break;
    if (chunk.error != 0) {
      events.send(event::Error{fmt::format("Terminal output: {}", IoError::from_errno(chunk.error).message())});
      break;
    }
  }
}

void terminal_input_worker(InputQueue::Receiver inputs, EventQueue::Sender events, SharedProcessGroup foreground,
                           UniqueFd controller, UniqueFd writer, ChildProcess child,
                           std::shared_ptr<std::atomic<bool>> done) {
  name_this_thread(kInputThreadName);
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
