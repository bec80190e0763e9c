/*
 * Splits a terminal output stream with a state machine that resumes across calls. Ground finds ESC
 * with memchr, and Escape decides from the next byte. Csi passes bytes through while recording the
 * first parameter and the leading marker. The string states either collect an OSC body or swallow
 * a DCS, SOS, PM or APC body. `run` marks the first byte not yet passed on, flush hands bytes to
 * the sink in runs, and string content moves `run` past itself so it never reaches pass.
 */
#include "local_terminal/escape_scanner.hpp"

#include <algorithm>
#include <cstring>

namespace mirelo::local_terminal {

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1A;
// The cap keeps a long run of digits from overflowing `long`; larger values are held at the cap.
constexpr long kParameterCap = 1'000'000;

bool ends_string(unsigned char b) { return b == kBel || b == kEsc || b == kCan || b == kSub; }

}  // namespace

void EscapeScanner::start_csi() {
  csi_intermediate_ = 0;
  csi_at_start_ = true;
  csi_in_first_ = true;
  csi_has_first_ = false;
  csi_first_ = 0;
}

void EscapeScanner::csi_byte(unsigned char b) {
  if (b < 0x20) return;  // a control inside the sequence is executed, not part of it
  // A private marker (< = > ?) only counts as the first byte. It shares `csi_intermediate_` with
  // the intermediates, and the first one stored wins, so "CSI ?6n" reports '?'.
  if (b >= 0x3C && b <= 0x3F && csi_at_start_) {
    if (csi_intermediate_ == 0) csi_intermediate_ = static_cast<char>(b);
  } else if (b >= '0' && b <= '9') {
    if (csi_in_first_) {
      csi_has_first_ = true;
      // For "CSI 6n" the digit sets the first parameter to 6, and the query becomes ('n', 0, 6).
      csi_first_ = std::min(kParameterCap, csi_first_ * 10 + (b - '0'));
    }
  } else if (b == ';' || b == ':') {
    // After a separator the first parameter is complete; later digits are ignored.
    csi_in_first_ = false;
  } else if (b >= 0x20 && b <= 0x2F) {
    if (csi_intermediate_ == 0) csi_intermediate_ = static_cast<char>(b);
    csi_in_first_ = false;
  }
  csi_at_start_ = false;
}

void EscapeScanner::scan(std::string_view in, Sink& sink) {
  const char* data = in.data();
  const std::size_t n = in.size();
  std::size_t run = 0;  // first byte not yet passed on (or dropped)
  auto flush = [&](std::size_t end) {
    if (end > run) sink.pass(in.substr(run, end - run));
    run = end;
  };
  auto finish_osc = [&] {
    if (!osc_overflow_) sink.osc(osc_);
    osc_.clear();
    osc_overflow_ = false;
  };
  auto find_string_end = [&](std::size_t from) {
    while (from < n && !ends_string(static_cast<unsigned char>(data[from]))) ++from;
    return from;
  };

  std::size_t i = 0;
  while (i < n) {
    const auto b = static_cast<unsigned char>(data[i]);
    switch (state_) {
      case State::Ground: {
        const void* esc = std::memchr(data + i, kEsc, n - i);
        if (esc == nullptr) {
          i = n;
          break;
        }
        i = static_cast<std::size_t>(static_cast<const char*>(esc) - data);
        flush(i);
        // The ESC is held back until the next byte says what it starts.
        state_ = State::Escape;
        // The ESC is not passed yet: `run` skips it, and the Escape state passes it once the next
        // byte is known.
        run = ++i;
        break;
      }
      case State::Escape:
        if (b == ']') {
          state_ = State::Osc;
          osc_.clear();
          osc_overflow_ = false;
          run = ++i;
        } else if (b == 'P' || b == 'X' || b == '^' || b == '_') {
          state_ = State::Ignored;
          run = ++i;
        } else if (b == kEsc) {
          // With ESC ESC the first ESC is passed alone, and the second stays pending in the Escape
          // state.
          sink.pass("\x1b");
          run = ++i;
        } else {
          sink.pass("\x1b");
          // Setting `run` to the current byte lets it pass with the next flush, together with the
          // CSI body that follows.
          run = i;
          if (b == '[') {
            start_csi();
            state_ = State::Csi;
          } else {
            state_ = State::Ground;
          }
          ++i;
        }
        break;
      case State::Csi:
        if (b >= 0x40 && b <= 0x7E) {
          state_ = State::Ground;
          ++i;
          if (b == 'c' || b == 'n') {
            // ESC [ was already passed in the Escape state; this flush sends the rest up to the
            // final byte before the query.
            flush(i);
            sink.query(static_cast<char>(b), csi_intermediate_,
                       csi_has_first_ ? std::optional<long>(csi_first_) : std::nullopt);
          }
        } else if (b == kEsc) {
          flush(i);
          state_ = State::Escape;
          run = ++i;
        } else {
          // CAN or SUB cancels the sequence but still passes through, since `run` is untouched;
          // csi_byte ignores the control.
          if (b == kCan || b == kSub) state_ = State::Ground;
          csi_byte(b);
          ++i;
        }
        break;
      case State::Osc: {
        std::size_t end = find_string_end(i);
        if (!osc_overflow_) {
          // The body may arrive over many chunks. Once the total would pass the limit, the body is
          // cleared, later pieces are skipped, and finish_osc hands nothing to the sink.
          if (osc_.size() + (end - i) > kMaxOscBytes) {
            osc_overflow_ = true;
            osc_.clear();
          } else {
            osc_.append(data + i, end - i);
          }
        }
        i = end;
        if (i < n) {
          const auto t = static_cast<unsigned char>(data[i++]);
          if (t == kBel) {
            finish_osc();
            state_ = State::Ground;
          } else if (t == kEsc) {
            state_ = State::OscEscape;
          } else {  // CAN or SUB cancels the string
            osc_.clear();
            state_ = State::Ground;
          }
        }
        // Moving `run` past the body keeps OSC bytes from ever reaching pass.
        run = i;
        break;
      }
      case State::OscEscape:
        finish_osc();
        if (b == '\\') {
          state_ = State::Ground;
          run = ++i;
        } else {
          state_ = State::Escape;  // the ESC starts a new sequence
          run = i;
        }
        break;
      case State::Ignored: {
        std::size_t end = i;
        // These strings end only at ESC, CAN or SUB; unlike OSC, BEL does not end them.
        while (end < n && data[end] != static_cast<char>(kEsc) && data[end] != static_cast<char>(kCan) &&
               data[end] != static_cast<char>(kSub)) {
          ++end;
        }
        i = end;
        if (i < n) {
          state_ = static_cast<unsigned char>(data[i]) == kEsc ? State::IgnoredEscape : State::Ground;
          ++i;
        }
        run = i;
        break;
      }
      case State::IgnoredEscape:
        if (b == '\\') {
          state_ = State::Ground;
          run = ++i;
        } else {
          state_ = State::Escape;
          run = i;
        }
        break;
    }
  }
  // At the end of a chunk only Ground and Csi have bytes waiting to pass. A partial CSI passes now
  // and its state carries over, so a query is still reported when its final byte arrives. A held
  // ESC waits for the next chunk.
  if (state_ == State::Ground || state_ == State::Csi) flush(n);
}

}  // namespace mirelo::local_terminal
