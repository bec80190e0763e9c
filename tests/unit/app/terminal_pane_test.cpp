// The terminal pane's keys, paste, drain and resize, over a terminal record
// whose queues the test holds in place of the shell's threads.

#include "app/terminal_pane.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "local_terminal/key_encoding.hpp"
#include "presentation/frame_layout.hpp"

namespace mirelo::app {
namespace {

namespace lt = local_terminal;
using term::KeyCode;
using term::KeyEvent;

// The fixture keeps the receiving end of the terminal's input queue and the sending end of its
// event queue. The test can then read every message the pane sends to the shell and play every
// event the shell would send back. The clock named still always returns the same time point, so a
// drain's time budget never runs out.
struct PaneFixture : ::testing::Test {
  App app{"Me", true};
  TerminalPane pane;
  lt::InputQueue::Receiver inputs;
  lt::EventQueue::Sender events;
  // A clock that stands still: the drain's budget is never spent. Tests of
  // the budget itself move a clock of their own.
  const PaneClock still = [] { return std::chrono::steady_clock::time_point{}; };

  // Builds a terminal with fresh queues of kQueueCapacity, a foreground group of 0 and a screen of
  // rows by cols. It keeps the other ends of the queues in the fixture. Call it before any step
  // that touches pane.terminal. Calling it again replaces both queues and the screen.
  void attach_terminal(std::uint16_t rows = 10, std::uint16_t cols = 40) {
    auto t = std::make_unique<lt::LocalTerminal>();
    t->program_name = "Nushell";
    auto [in_tx, in_rx] = lt::InputQueue::create(lt::kQueueCapacity);
    auto [ev_tx, ev_rx] = lt::EventQueue::create(lt::kQueueCapacity);
    t->input_sender = std::move(in_tx);
    t->event_receiver = std::move(ev_rx);
    t->foreground_group = std::make_shared<std::atomic<std::uint32_t>>(0);
    t->parser = std::make_unique<lt::TerminalScreen>(rows, cols, lt::ShellIntegrationTracker{});
    inputs = std::move(in_rx);
    events = std::move(ev_tx);
    pane.terminal = std::move(t);
  }

  // Every key is handled for a 120 by 40 screen. The tests read the returned bool as whether the
  // pane took the key, since a Draft-only Enter that does not open the shell returns false.
  bool key(KeyEvent k) { return handle_pane_key(pane, app, k, 120, 40); }

  // Empties the input queue and joins the payloads of Bytes messages only, so a Resize message is
  // taken and dropped. A second call right after returns an empty string, and calling it also
  // makes room in a full queue.
  std::string sent() {
    std::string out;
    while (auto m = inputs.try_receive()) {
      if (auto* b = std::get_if<lt::input::Bytes>(&*m)) out += b->bytes;
    }
    return out;
  }
};

// F6 moves focus both ways and closes an open overlay, while the shell stays attached. Ctrl+G,
// Ctrl+], Ctrl+5 and F1 each hand focus back to the chat. F1 also opens Help.
TEST_F(PaneFixture, FocusMovesWithoutStoppingTheShell) {
  attach_terminal();
  app.overlay = overlays::Search{};
  EXPECT_TRUE(key(KeyEvent::function(6)));  // focuses the existing shell, closing the overlay
  EXPECT_TRUE(pane.focused);
  EXPECT_FALSE(app.overlay);
  EXPECT_TRUE(key(KeyEvent::function(6)));
  EXPECT_FALSE(pane.focused);
  EXPECT_TRUE(pane.terminal);

  // Focus is set again before each key, so each of the three control keys is checked on its own.
  for (char32_t c : {U'g', U']', U'5'}) {
    pane.focused = true;
    EXPECT_TRUE(key(KeyEvent::character(c, term::kControl)));
    EXPECT_FALSE(pane.focused) << char(c);
  }
  pane.focused = true;
  EXPECT_TRUE(key(KeyEvent::function(1)));
  EXPECT_FALSE(pane.focused);
  EXPECT_TRUE(app.overlay && std::holds_alternative<overlays::Help>(*app.overlay));
  // None of these focus keys reaches the shell.
  EXPECT_EQ(sent(), "");
}

TEST_F(PaneFixture, ThePrefixKeys) {
  attach_terminal();
  pane.focused = true;
  const auto ctrl_b = KeyEvent::character('b', term::kControl);
  EXPECT_TRUE(key(ctrl_b));
  EXPECT_TRUE(pane.prefix_armed);
  EXPECT_TRUE(key(ctrl_b));  // Ctrl+B twice sends one Ctrl+B to the shell
  EXPECT_FALSE(pane.prefix_armed);
  // 0x02 is the control byte for B.
  EXPECT_EQ(sent(), "\x02");

  // After the prefix, a key with no binding is dropped and disarms the prefix.
  EXPECT_TRUE(key(ctrl_b));
  EXPECT_TRUE(key(KeyEvent::key(KeyCode::Up)));  // swallowed
  EXPECT_FALSE(pane.prefix_armed);
  EXPECT_EQ(sent(), "");

  EXPECT_TRUE(key(ctrl_b));
  EXPECT_TRUE(key(KeyEvent::function(6)));  // F6 comes first and disarms
  EXPECT_FALSE(pane.prefix_armed);
  EXPECT_FALSE(pane.focused);

  EXPECT_TRUE(key(ctrl_b));  // armed in the chat pane too
  // Shift+T after the prefix focuses the shell, c hands focus back, and Shift+? opens Help. Not
  // one of them sends bytes.
  EXPECT_TRUE(key(KeyEvent::character('T', term::kShift)));
  EXPECT_TRUE(pane.focused);
  EXPECT_TRUE(key(ctrl_b));
  EXPECT_TRUE(key(KeyEvent::character('c')));
  EXPECT_FALSE(pane.focused);
  pane.focused = true;
  EXPECT_TRUE(key(ctrl_b));
  EXPECT_TRUE(key(KeyEvent::character('?', term::kShift)));
  EXPECT_FALSE(pane.focused);
  EXPECT_TRUE(app.overlay && std::holds_alternative<overlays::Help>(*app.overlay));
  EXPECT_EQ(sent(), "");
}

// Ctrl+C goes to the shell as 0x03. Shift+PageUp and Shift+PageDown move the history view, and
// plain PageUp goes to the shell as its xterm sequence.
TEST_F(PaneFixture, FocusedPaneSendsKeysAndScrollsItsHistory) {
  attach_terminal(5, 20);
  std::string history;
  for (int i = 0; i < 30; ++i) history += "l\r\n";
  pane.terminal->parser->process(history);
  pane.focused = true;
  EXPECT_TRUE(key(KeyEvent::character('c', term::kControl)));
  EXPECT_EQ(sent(), "\x03");
  EXPECT_TRUE(key(KeyEvent::key(KeyCode::PageUp, term::kShift | term::kControl)));
  EXPECT_EQ(pane.terminal->parser->scrollback(), 10u);
  EXPECT_TRUE(key(KeyEvent::key(KeyCode::PageUp, term::kShift)));
  EXPECT_TRUE(key(KeyEvent::key(KeyCode::PageUp, term::kShift)));
  EXPECT_EQ(pane.terminal->parser->scrollback(), 26u);  // as far as the history goes
  EXPECT_TRUE(key(KeyEvent::key(KeyCode::PageDown, term::kShift)));
  EXPECT_EQ(pane.terminal->parser->scrollback(), 16u);
  EXPECT_TRUE(key(KeyEvent::key(KeyCode::PageUp)));  // without Shift it is the shell's
  EXPECT_EQ(sent(), "\x1b[5~");
  // Sending input returns the view to the bottom.
  EXPECT_EQ(pane.terminal->parser->scrollback(), 0u);

  // Once an exit status is set, a typed key is refused and the error shows in the status row.
  pane.terminal->exit_status = lt::ExitStatus{0, ""};
  EXPECT_TRUE(key(KeyEvent::character('x')));
  EXPECT_EQ(app.status, "This shell has exited. Open a new terminal to continue.");
  EXPECT_TRUE(app.status_is_error);
}

TEST_F(PaneFixture, EnterAfterTheShellEndedStartsANewOneAndAFailedStartLeavesNone) {
  attach_terminal();
  pane.focused = true;
  pane.terminal->exit_status = lt::ExitStatus{3, ""};
  // No mirelo-nu stands beside the test executable, so the new start fails.
  EXPECT_TRUE(key(KeyEvent::key(KeyCode::Enter)));
  EXPECT_FALSE(pane.terminal);
  EXPECT_FALSE(pane.focused);
  EXPECT_EQ(app.status, "Bundled Nushell is missing. Re-run the Mirelo installer to restore mirelo-nu.");
  EXPECT_TRUE(app.status_is_error);
}

// A draft that trims to ">>" opens the shell when Enter is pressed in the chat, and clears both
// the draft and the selected message. ">> ls", Shift+Enter and a focused list are each not taken,
// and the draft stays as it was.
TEST_F(PaneFixture, DoubleAngleWithEnterOpensTheShellFromTheChat) {
  const auto id = app.selected_conversation_id();
  app.drafts[id] = Draft{"  >>  ", 6};
  app.selected_message_id = "7";
  EXPECT_TRUE(key(KeyEvent::key(KeyCode::Enter)));
  EXPECT_EQ(app.drafts[id], Draft{});
  EXPECT_FALSE(app.selected_message_id);

  app.drafts[id] = Draft{">> ls", 5};
  EXPECT_FALSE(key(KeyEvent::key(KeyCode::Enter)));
  app.drafts[id] = Draft{">>", 2};
  EXPECT_FALSE(key(KeyEvent::key(KeyCode::Enter, term::kShift)));
  app.list_focused = true;
  EXPECT_FALSE(key(KeyEvent::key(KeyCode::Enter)));
  EXPECT_EQ(app.drafts[id].text, ">>");
}

TEST_F(PaneFixture, DoubleAngleIsTrimmedOfUnicodeWhiteSpace) {
  const auto id = app.selected_conversation_id();
  // These are an em space, a no-break space, an ideographic space, a line separator and a NEL.
  for (const char* draft : {"\u2003>>\u2003", "\u00a0\u3000>>\u2028", "\u0085>>"}) {
    app.drafts[id] = Draft{draft, 0};
    EXPECT_TRUE(key(KeyEvent::key(KeyCode::Enter))) << draft;
    EXPECT_EQ(app.drafts[id], Draft{}) << draft;
  }
  app.drafts[id] = Draft{"\u200b>>", 0};  // a zero-width space is not white space
  EXPECT_FALSE(key(KeyEvent::key(KeyCode::Enter)));
}

TEST_F(PaneFixture, PastePreparation) {
  // CR LF and a lone CR each become LF. ESC, BEL and the C1 byte pair \xc2\x9b go, so "[31m" is
  // left behind. Tab stays. With bracketed paste on, the text is wrapped in ESC[200~ and ESC[201~.
  EXPECT_EQ(prepare_pane_paste("a\r\nb\rc\n\x1b[31m\x07\td\xc2\x9b", false), "a\nb\nc\n[31m\td");
  EXPECT_EQ(prepare_pane_paste("ls\r", true), "\x1b[200~ls\n\x1b[201~");

  attach_terminal();
  pane.focused = true;
  // ESC[?2004h turns bracketed paste on, so the pane wraps the paste. That adds the 6-byte start
  // marker and the 6-byte end marker, which is the +12 below.
  pane.terminal->parser->process("\x1b[?2004h");
  handle_pane_paste(pane, app, std::string(kMaxPanePasteBytes, 'x'));
  EXPECT_EQ(sent().size(), kMaxPanePasteBytes + 12);
  // One byte over the limit sends nothing at all and only sets the status.
  handle_pane_paste(pane, app, std::string(kMaxPanePasteBytes + 1, 'x'));
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(app.status, "Paste is limited to 256 KB in the local terminal.");
}

// An empty queue drains to false. The 64 events sent first fill one tick. The 64th carries a
// cursor position query and a status query.
TEST_F(PaneFixture, DrainTakesAtMost64EventsPerTick) {
  attach_terminal();
  pane.terminal->parser->hooks().chat_token = "t";
  pane.focused = true;
  pane.prefix_armed = true;
  EXPECT_FALSE(drain_pane(pane, app, still));
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(events.try_send(lt::event::Output{"x"}));
  ASSERT_TRUE(events.try_send(lt::event::Output{"\x1b[6n\x1b[5n"}));
  // The 65th event waits for the next tick.
  std::thread late([tx = events]() mutable {
    tx.send(lt::event::Error{"Terminal resize: no"});
    tx.send(lt::event::Exited{lt::ExitStatus{2, ""}});
    tx.send(lt::event::Output{"\x1b]777;mirelo;chat;t\x07"});
  });
  EXPECT_TRUE(drain_pane(pane, app, still));
  // 63 x's on 40 columns fill row 1 and 23 cells of row 2. The cursor is then at row 2, column 24,
  // and the status query answers 0n. Both replies go out as one Bytes message.
  EXPECT_EQ(sent(), "\x1b[2;24R\x1b[0n");  // the answers go back as one input
  EXPECT_FALSE(pane.terminal->last_error);
  late.join();
  pane.terminal->foreground_group->store(42);
  pane.terminal->killer = nullptr;
  EXPECT_TRUE(drain_pane(pane, app, still));
  EXPECT_EQ(pane.terminal->last_error, "Terminal resize: no");
  EXPECT_EQ(pane.terminal->exit_status, (lt::ExitStatus{2, ""}));
  EXPECT_EQ(pane.terminal->foreground_group->load(), 0u);
  EXPECT_FALSE(pane.focused);  // the shell asked to return to the chat
  EXPECT_FALSE(pane.prefix_armed);
  // Nothing is left, so the drain reports no work.
  EXPECT_FALSE(drain_pane(pane, app, still));
}

TEST_F(PaneFixture, ADrainStopsWhenItsTimeIsSpentAndTheNextGoesOnInOrder) {
  // Output is fed in kPaneFeedSlice pieces until the 15 ms budget runs out. Later drains pick up
  // at the same event and offset, so every line reaches the screen in order.
  attach_terminal(4, 40);
  // A clock that moves 1 ms at every look: the budget's 15 ms give 14
  // slices here (the look between the first two events takes one).
  std::chrono::steady_clock::time_point t{};
  const PaneClock clock = [&] { return t += std::chrono::milliseconds(1); };
  std::string text;
  // Each line is 22 bytes: L, six digits, a space, twelve dots, CR and LF. The text is cut to
  // whole lines, so the last line ends with CR LF.
  for (int i = 0; text.size() < 2 * kMaxPaneEventsPerTick * lt::kReadChunk; ++i) {
    text += fmt::format("L{:06d} ............\r\n", i);
  }
  const std::size_t lines = text.size() / 22;
  text.resize(lines * 22);
  std::size_t sent_bytes = 0;
  const auto send_chunks = [&] {
    while (sent_bytes < text.size()) {
      const auto n = std::min(lt::kReadChunk, text.size() - sent_bytes);
      // Chunks are sent until the queue refuses one. The rest go on later ticks, as the drain
      // makes room.
      if (!events.try_send(lt::event::Output{text.substr(sent_bytes, n)})) break;
      sent_bytes += n;
    }
  };
  send_chunks();
  EXPECT_TRUE(drain_pane(pane, app, clock));
  auto& terminal = *pane.terminal;
  // Every event before next is a full kReadChunk, so this sum is the number of bytes fed.
  EXPECT_EQ(pane.unfed.next * lt::kReadChunk + pane.unfed.offset, 14 * kPaneFeedSlice);
  EXPECT_TRUE(pane_events_waiting(pane));

  // The next drains take only what keeps 64 events waiting, and feed on.
  for (int tick = 0; pane_events_waiting(pane) && tick < 1000; ++tick) {
    send_chunks();
    EXPECT_TRUE(drain_pane(pane, app, clock));
    // The pane's own backlog never holds more than 64 events that have not been fed.
    EXPECT_LE(pane.unfed.events.size() - pane.unfed.next, kMaxPaneEventsPerTick);
  }
  EXPECT_FALSE(pane_events_waiting(pane));
  EXPECT_EQ(sent_bytes, text.size());
  const auto row = [&](int r) {
    std::string out;
    for (int c = 0; c < 7; ++c) out += terminal.parser->cell(r, c).text;
    return out;
  };
  // The last CR LF leaves the cursor on an empty row 3 of the 4-row screen, so rows 1 and 2 hold
  // the last two lines.
  EXPECT_EQ(row(1), fmt::format("L{:06d}", lines - 2));
  EXPECT_EQ(row(2), fmt::format("L{:06d}", lines - 1));
}

TEST_F(PaneFixture, ResizeFollowsThePaneSize) {
  attach_terminal(3, 3);
  // Neither of these sizes changes the 3-row screen or sends a Resize.
  resize_pane(pane, app, 44, 40);  // below the size floor: nothing
  resize_pane(pane, app, 120, 17);
  EXPECT_EQ(pane.terminal->parser->rows(), 3);
  EXPECT_FALSE(inputs.try_receive());

  // A real change resizes the screen and sends one Resize with the same rows and columns.
  resize_pane(pane, app, 120, 40);
  auto message = inputs.try_receive();
  ASSERT_TRUE(message);
  const auto& resize = std::get<lt::input::Resize>(*message);
  EXPECT_EQ(pane.terminal->parser->rows(), resize.rows);
  EXPECT_EQ(pane.terminal->parser->cols(), resize.cols);
  resize_pane(pane, app, 120, 40);  // same size: nothing more
  EXPECT_FALSE(inputs.try_receive());

  // A full input queue refuses the resize. The status says so, and the screen keeps its size.
  for (std::size_t i = 0; i < lt::kQueueCapacity; ++i) (void)pane.terminal->input_sender.try_send(lt::input::Bytes{"x"});
  resize_pane(pane, app, 100, 30);
  EXPECT_EQ(app.status, "The terminal is busy resizing. Try again in a moment.");
  EXPECT_EQ(pane.terminal->parser->rows(), resize.rows);

  // With the receiver gone, the resize reports that the terminal is no longer running.
  inputs.reset();
  resize_pane(pane, app, 100, 30);
  EXPECT_EQ(app.status, "The local terminal is no longer running.");
  // After the exit, the screen is resized even though nothing can be sent.
  pane.terminal->exit_status = lt::ExitStatus{0, ""};
  resize_pane(pane, app, 100, 30);
  EXPECT_NE(pane.terminal->parser->rows(), resize.rows);
}

TEST_F(PaneFixture, AKeyRefusedByTheFullQueueKeepsItsMessageThroughTheResizeItCauses) {
  // The refusal's status row makes the pane a row shorter; the resize to
  // that size meets the same full queue.
  const auto [rows, cols] = presentation::terminal_pane_size("", 120, 40);
  // If the status row did not change the pane's size, no resize would happen and the test would
  // show nothing.
  ASSERT_NE(presentation::terminal_pane_size(lt::kInputBusyMessage, 120, 40), std::pair(rows, cols));
  attach_terminal(rows, cols);
  pane.focused = true;
  while (pane.terminal->input_sender.try_send(lt::input::Bytes{"x"})) {
  }
  EXPECT_TRUE(key(KeyEvent::character(U'a')));
  EXPECT_EQ(app.status, lt::kInputBusyMessage);
  resize_pane(pane, app, 120, 40);
  // The resize's own busy message does not replace the key's message.
  EXPECT_EQ(app.status, lt::kInputBusyMessage);
  EXPECT_EQ(pane.terminal->parser->rows(), rows);

  // Once the queue has room, the next draw's resize goes through.
  sent();
  resize_pane(pane, app, 120, 40);
  EXPECT_EQ(std::pair(pane.terminal->parser->rows(), pane.terminal->parser->cols()),
            presentation::terminal_pane_size(lt::kInputBusyMessage, 120, 40));
  EXPECT_EQ(app.status, lt::kInputBusyMessage);
}

}  // namespace
}  // namespace mirelo::app
