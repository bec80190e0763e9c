// The chat session driver.
//
// One poll() loop on the main thread. Each turn it draws when the redraw flag
// is set, then waits on five sources and handles one of them, chosen from a
// random start among those ready (nothing that lost the race is dropped):
//   0 terminal input  the terminal's bytes parsed into key, paste and resize
//                     events (SIGWINCH counts as a resize event);
//   1 responses       the connection worker's eventfd;
//   2 3-second tick   due at once, missed ticks caught up one per turn;
//   3 20-ms tick      only while a local terminal exists, missed ticks skipped;
//   4 interrupt       SIGINT, through a self-pipe.
//
// Fixed points where the rest of the chat plugs in:
//   handle_key_event / handle_paste_event   every key and paste (key_handling)
//   apply_worker_response                   every response (responses)
//   poll_selected_conversation              every 3-second tick (poll)
//   resize_pane before each draw, drain_pane on every 20-ms tick,
//   shutdown_pane as the first end step     (terminal_pane)
//   draw_screen                             every redraw (ui/screen)
//
// End steps, in order: pane shutdown; the ticks, signal handlers and input
// reader dropped; bracketed paste off and raw mode and the alternate screen
// left (TerminalRestoreGuard); the toolkit terminal dropped, which shows the
// cursor; the worker's queues closed.

#include "main/chat_driver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <deque>
#include <random>
#include <variant>

#include "app/key_handling.hpp"
#include "app/poll.hpp"
#include "app/responses.hpp"
#include "app/terminal_pane.hpp"
#include "base/signal_pipe.hpp"
#include "api/connection_worker.hpp"
#include "api/endpoints.hpp"
#include "api/request_kinds.hpp"
#include "app/requests.hpp"
#include "term/input_reader.hpp"
#include "term/raw_mode.hpp"
#include "term/terminal_restore.hpp"
#include "term/tty.hpp"
#include "tui/terminal.hpp"
#include "tui/terminal_backend.hpp"
#include "ui/message_lines.hpp"
#include "ui/screen.hpp"

namespace mirelo {

namespace {

using namespace std::chrono_literals;

constexpr auto kPollPeriod = 3s;
constexpr auto kPanePeriod = 20ms;

// What the loop keeps for the whole session.
struct Session {
  Session(app::App a, ThemePalette p) : app(std::move(a)), palette(p) {}

  app::App app;
  ThemePalette palette;
  app::TerminalPane pane;
  app::RequestSender requests;
  api::ConnectionWorker* worker = nullptr;  // null in demo mode
  bool redraw = true;
  term::ResizeEvent size{};

  // The terminal size now (the last known one when it cannot be read).
  term::ResizeEvent terminal_size() {
    if (auto s = term::window_size(1)) size = *s;
    return size;
  }
};

// The terminal input and the signals, alive while the loop runs.
struct Sources {
  term::InputReader input{0};
  std::deque<term::InputEvent> input_events;
  SignalPipe signals{SIGINT, SIGWINCH};
  bool interrupted = false;
  bool resized = false;
  // The shell's events wait: seen on their descriptor, or left over by the
  // last drain. While this holds the descriptor is not watched (it stays
  // readable until a drain empties the queue); the tick's deadline is.
  bool pane_pending = false;
};

// Polls the descriptors for up to `timeout_ms` and gives the sources that
// are ready.
//
// The 20-millisecond tick takes part only while the shell's events wait: a
// tick with nothing to take would change nothing, so an idle shell does not
// wake the loop. When events arrive after such a pause, the ticks that fell
// in it are passed over, so the drain still comes on the tick's schedule.
Result<ReadySources> wait_ready(Session& s, Sources& src, const Interval& poll_tick, Interval& pane_tick,
                                bool pane_active, int timeout_ms) {
  const bool watch_pane = pane_active && !src.pane_pending;
  const int pane_fd = watch_pane ? app::pane_events_fd(s.pane) : -1;
  pollfd fds[4] = {{src.input.ended() ? -1 : src.input.fd(), POLLIN, 0},
                   {s.worker ? s.worker->response_fd() : -1, POLLIN, 0},
                   {src.signals.fd(), POLLIN, 0},
                   {pane_fd, POLLIN, 0}};
  int n = ::poll(fds, 4, timeout_ms);
  if (n < 0 && errno != EINTR) return fail(AppError::from(IoError::last()));
  if (n > 0 && (fds[2].revents & POLLIN)) {
    SignalPipe::Arrived arrived = src.signals.drain();
    src.interrupted = src.interrupted || arrived.has(SIGINT);
    src.resized = src.resized || arrived.has(SIGWINCH);
  }
  const auto now = Interval::Clock::now();
  const bool pane_pending =
      pane_active && (!watch_pane || pane_fd < 0 || (n > 0 && (fds[3].revents & POLLIN)));
  if (pane_pending && !src.pane_pending) pane_tick.pass_over(now);
  src.pane_pending = pane_pending;
  ReadySources ready;
  ready.set(EventSource::Input, !src.input_events.empty() || src.resized || (n > 0 && fds[0].revents != 0));
  ready.set(EventSource::Responses, n > 0 && (fds[1].revents & POLLIN));
  ready.set(EventSource::PollTick, poll_tick.due(now));
  ready.set(EventSource::PaneTick, pane_pending && pane_tick.due(now));
  ready.set(EventSource::Interrupt, src.interrupted);
  return ready;
}

int ms_until(Interval::Clock::time_point deadline) {
  auto left = deadline - Interval::Clock::now();
  if (left <= 0ms) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

enum class Turn : std::uint8_t { Continue, End };

// One terminal input event. EndOfInput ends the session.
Result<Turn> handle_input(Session& s, Sources& src) {
  if (src.resized) {
    src.resized = false;
    src.input_events.push_back(term::ResizeEvent{});
  }
  if (src.input_events.empty()) {
    if (Status read = src.input.read(); !read) return error_of(read);
    while (auto event = src.input.next()) src.input_events.push_back(std::move(*event));
  }
  if (src.input_events.empty()) return Turn::Continue;
  term::InputEvent event = std::move(src.input_events.front());
  src.input_events.pop_front();

  if (std::holds_alternative<term::EndOfInput>(event)) return Turn::End;
  if (std::holds_alternative<term::ResizeEvent>(event)) {
    s.redraw = true;
    return Turn::Continue;
  }
  term::ResizeEvent size = s.terminal_size();
  app::InputContext context{s.app, s.pane, s.requests, size.columns, size.rows};
  if (auto* key = std::get_if<term::KeyEvent>(&event)) {
    // The Reader's keys scroll within the item as the screen now shows it.
    if (s.app.overlay) {
      if (const auto* reader = std::get_if<app::overlays::Reader>(&*s.app.overlay)) {
        s.app.reader_scroll_limit = reader_scroll_limit_for(reader->item, s.palette, size.columns, size.rows);
      }
    }
    s.redraw = app::handle_key_event(context, *key) || s.redraw;
  } else if (auto* paste = std::get_if<term::PasteEvent>(&event)) {
    s.redraw = app::handle_paste_event(context, std::move(paste->text)) || s.redraw;
  }
  return Turn::Continue;
}

Status draw(Session& s, tui::Terminal& terminal) {
  term::ResizeEvent size = s.terminal_size();
  app::resize_pane(s.pane, s.app, size.columns, size.rows);
  return terminal.draw([&](tui::Frame& frame) {
    ui::draw_screen(frame, s.app, s.palette, app::pane_terminal(s.pane), s.pane.focused);
  });
}

Status run_loop(Session& s, Sources& src, tui::Terminal& terminal, SourcePicker& picker) {
  const auto start = Interval::Clock::now();
  Interval poll_tick(kPollPeriod, start, Interval::Missed::Burst);
  Interval pane_tick(kPanePeriod, start, Interval::Missed::Skip);

  for (;;) {
    if (s.app.quit) return {};
    if (s.redraw) {
      if (Status drawn = draw(s, terminal); !drawn) return error_of(drawn);
      s.redraw = false;
    }

    const bool pane_active = app::pane_terminal(s.pane) != nullptr;
    std::optional<EventSource> source;
    for (int timeout_ms = 0; !source;) {
      Result<ReadySources> ready = wait_ready(s, src, poll_tick, pane_tick, pane_active, timeout_ms);
      if (!ready) return error_of(ready);
      source = picker.pick(*ready);
      auto deadline = poll_tick.next();
      if (src.pane_pending) deadline = std::min(deadline, pane_tick.next());
      timeout_ms = ms_until(deadline);
    }

    switch (*source) {
      case EventSource::Input: {
        Result<Turn> turn = handle_input(s, src);
        if (!turn) return error_of(turn);
        if (*turn == Turn::End) return {};
        break;
      }
      case EventSource::Responses:
        if (auto response = s.worker->try_pop_response()) {
          s.redraw = app::apply_worker_response(s.app, std::move(*response)) || s.redraw;
        }
        break;
      case EventSource::PollTick:
        poll_tick.fire(Interval::Clock::now());
        app::poll_selected_conversation(s.app, s.requests);
        break;
      case EventSource::PaneTick:
        pane_tick.fire(Interval::Clock::now());
        s.redraw = app::drain_pane(s.pane, s.app, Interval::Clock::now) || s.redraw;
        src.pane_pending = app::pane_events_waiting(s.pane);
        break;
      case EventSource::Interrupt:
        src.interrupted = false;
        s.app.quit = true;
        break;
    }
  }
}

// Everything that needs the terminal in chat mode. The declarations stand in
// the reverse order of the end steps: the input and the signal handlers go
// first, then the guard restores the terminal, then the toolkit terminal
// shows the cursor again.
Status run_in_terminal(Session& s) {
  if (Status entered = term::enter_terminal_mode(); !entered) {
    return fail(AppError::context("Could not enter terminal mode", entered.error()));
  }
  tui::TerminalBackend backend(1);
  tui::Terminal terminal(backend);
  term::TerminalRestoreGuard guard;
  if (Status paste = term::enable_bracketed_paste(); !paste) return error_of(paste);

  Sources src;
  // Listening for the interrupt failed: it counts as arrived.
  if (!src.signals.ok()) src.interrupted = true;
  SourcePicker picker(default_random_source());
  Status result = run_loop(s, src, terminal, picker);
  app::shutdown_pane(s.pane);
  return result;
}

}  // namespace

std::uint16_t reader_scroll_limit_for(const app::ReadableItem& item, const ThemePalette& palette,
                                      std::uint16_t width, std::uint16_t height) {
  const auto lines = static_cast<long>(
      ui::message_body_lines(item, palette, static_cast<std::uint16_t>(std::max(0, width - 6))).size());
  const long page = std::max(0, height - 8);
  return static_cast<std::uint16_t>(std::clamp(lines - page, 0L, 65535L));
}

RandomSource default_random_source() {
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(*engine);
  };
}

std::optional<EventSource> SourcePicker::pick(const ReadySources& ready) {
  std::size_t start = random_(kEventSourceCount) % kEventSourceCount;
  for (std::size_t i = 0; i < kEventSourceCount; ++i) {
    auto source = static_cast<EventSource>((start + i) % kEventSourceCount);
    if (ready[source]) return source;
  }
  return std::nullopt;
}

void Interval::pass_over(Clock::time_point now) {
  if (next_ < now) next_ += period_ * ((now - next_ + period_ - Clock::duration(1)) / period_);
}

void Interval::fire(Clock::time_point now) {
  next_ += period_;
  if (missed_ == Missed::Skip && next_ <= now) {
    next_ += period_ * ((now - next_) / period_ + 1);
  }
}

Status run_chat_ui(app::App app, ThemePalette palette, std::optional<api::ApiClient> client) {
  if (!term::stdin_is_terminal() || !term::stdout_is_terminal()) return fail(kNeedsTerminalMessage);

  term::install_crash_hook();
  api::ConnectionWorker worker;
  Session s(std::move(app), palette);
  if (client) {
    s.app.user_id = client->account_id;
    if (Status started = worker.start(std::move(*client)); !started) return error_of(started);
    s.worker = &worker;
    s.requests = worker.sender();
    app::request_for_selected_conversation(s.app, s.requests, api::request_kind::kChats,
                                           api::endpoints::list_chats().path);
  }
  s.terminal_size();

  Status result = run_in_terminal(s);
  worker.close();
  return result;
}

}  // namespace mirelo
