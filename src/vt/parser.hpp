#pragma once

// The byte parser of the pane's VT100 screen: the DEC state machine for
// escape and control sequences (as xterm and tmux read them), fed the shell's
// output in chunks split anywhere. Its state carries across chunks, and what
// one sequence collects is bounded: at most 32 parameters (further ones are
// dropped, never stored), each capped at 65535, one intermediate byte, and
// OSC strings of at most 16 KiB (a longer one is dropped whole). An ESC
// always starts a new sequence, so an unfinished one can never join a later
// one. DCS, SOS, PM and APC strings are skipped without being stored; inside
// them ESC ESC stands for an ESC of the string's own (as a program wrapping
// its output for an outer tmux doubles it), and any other ESC ends the
// string. Text is decoded as UTF-8 (an ill-formed byte becomes U+FFFD); C1
// controls and DEL never reach the screen.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirelo::vt {

// One escape sequence or control sequence as dispatched.
struct VtSequence {
  static constexpr std::size_t kMaxParams = 32;
  static constexpr std::int32_t kAbsent = -1;

  std::array<std::int32_t, kMaxParams> params{};  // kAbsent where empty
  std::array<bool, kMaxParams> sub{};             // the parameter followed a ':'
  std::size_t count = 0;
  char prefix = 0;        // a private marker "<", "=", ">" or "?" (CSI only)
  char intermediate = 0;  // 0x20..0x2F
  char final = 0;
  // CSI only: the printable ASCII character printed right before the
  // sequence, which REP repeats; 0 when anything else came between.
  char preceding = 0;

  // Parameter `i`, or `fallback` when it is absent (or beyond the count).
  std::int32_t param(std::size_t i, std::int32_t fallback) const {
    return i < count && params[i] != kAbsent ? params[i] : fallback;
  }
  // The same, with 0 also read as `fallback` (counts and positions).
  std::int32_t count_param(std::size_t i, std::int32_t fallback = 1) const {
    const std::int32_t v = param(i, fallback);
    return v == 0 ? fallback : v;
  }
};

// What the parser finds, in order.
class VtHandler {
 public:
  // A run of printable ASCII (0x20..0x7E).
  virtual void print_ascii(std::string_view run) = 0;
  // One printable code point at or above U+00A0.
  virtual void print(char32_t c) = 0;
  // A C0 control other than ESC, CAN and SUB.
  virtual void execute(unsigned char control) = 0;
  virtual void esc_dispatch(const VtSequence& seq) = 0;
  virtual void csi_dispatch(const VtSequence& seq) = 0;
  // A complete OSC string, without its introducer and terminator.
  virtual void osc_dispatch(std::string_view body) = 0;

 protected:
  ~VtHandler() = default;
};

class VtParser {
 public:
  static constexpr std::size_t kMaxOscBytes = 16384;
  static constexpr std::int32_t kMaxParamValue = 65535;

  void feed(std::string_view bytes, VtHandler& handler);

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    OscString,
    OscEscape,
    SkipString,
    SkipStringEscape,
  };

  // Handles one byte outside the ground state; false when the byte must be
  // looked at again in the state it led to.
  bool step(unsigned char b, VtHandler& handler);
  void enter_escape();
  void clear_sequence();
  void param_byte(unsigned char b);
  void osc_append(std::string_view piece);
  void note_byte(unsigned char b);
  void dispatch_csi(unsigned char final, VtHandler& handler);
  std::size_t utf8_byte(const unsigned char* p, std::size_t n, VtHandler& handler);
  void emit(char32_t c, VtHandler& handler);

  State state_ = State::Ground;
  VtSequence seq_;
  bool dropping_params_ = false;  // more than kMaxParams: the rest is dropped
  bool bad_intermediates_ = false;
  std::string osc_;
  bool osc_too_long_ = false;
  // The last character of the last run of printable ASCII, until anything
  // but the bytes of a control sequence comes after it.
  char preceding_ = 0;
  // A UTF-8 sequence in progress.
  char32_t utf8_code_ = 0;
  std::uint8_t utf8_left_ = 0;
  unsigned char utf8_low_ = 0x80;  // the range of the next continuation byte
  unsigned char utf8_high_ = 0xBF;
};

}  // namespace mirelo::vt
