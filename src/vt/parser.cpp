#include "vt/parser.hpp"

#include <algorithm>
#include <utility>

namespace mirelo::vt {

namespace {

constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1A;
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kDel = 0x7F;
constexpr char32_t kReplacement = 0xFFFD;

bool printable_ascii(unsigned char b) { return b >= 0x20 && b < kDel; }

}  // namespace

void VtParser::clear_sequence() {
  seq_.count = 0;
  seq_.prefix = 0;
  seq_.intermediate = 0;
  seq_.final = 0;
  dropping_params_ = false;
  bad_intermediates_ = false;
}

void VtParser::enter_escape() {
  clear_sequence();
  state_ = State::Escape;
}

void VtParser::emit(char32_t c, VtHandler& handler) {
  // C1 controls are not taken as controls in UTF-8 text, and not shown.
  if (c >= 0x80 && c < 0xA0) return;
  handler.print(c);
}

// One byte of a UTF-8 sequence in the ground state (the lead byte, or a byte
// after it); the number of bytes taken (0: look at this byte again).
std::size_t VtParser::utf8_byte(const unsigned char* p, std::size_t n, VtHandler& handler) {
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (utf8_left_ == 0) {
      if (b < 0x80) return i;
      if (b >= 0xC2 && b <= 0xDF) {
        utf8_left_ = 1;
        utf8_code_ = b & 0x1F;
        utf8_low_ = 0x80;
        utf8_high_ = 0xBF;
      } else if (b >= 0xE0 && b <= 0xEF) {
        utf8_left_ = 2;
        utf8_code_ = b & 0x0F;
        utf8_low_ = b == 0xE0 ? 0xA0 : 0x80;
        utf8_high_ = b == 0xED ? 0x9F : 0xBF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        utf8_left_ = 3;
        utf8_code_ = b & 0x07;
        utf8_low_ = b == 0xF0 ? 0x90 : 0x80;
        utf8_high_ = b == 0xF4 ? 0x8F : 0xBF;
      } else {
        handler.print(kReplacement);
      }
      ++i;
      continue;
    }
    if (b < utf8_low_ || b > utf8_high_) {
      // The sequence ends early: one replacement for it, and this byte is
      // read afresh.
      utf8_left_ = 0;
      handler.print(kReplacement);
      continue;
    }
    utf8_code_ = (utf8_code_ << 6) | (b & 0x3F);
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    ++i;
    if (--utf8_left_ == 0) emit(utf8_code_, handler);
  }
  return i;
}

void VtParser::param_byte(unsigned char b) {
  if (seq_.count == 0) {
    seq_.count = 1;
    seq_.params[0] = VtSequence::kAbsent;
    seq_.sub[0] = false;
  }
  if (b == ';' || b == ':') {
    if (seq_.count == VtSequence::kMaxParams) {
      dropping_params_ = true;
      return;
    }
    if (dropping_params_) return;
    seq_.params[seq_.count] = VtSequence::kAbsent;
    seq_.sub[seq_.count] = b == ':';
    ++seq_.count;
    return;
  }
  if (dropping_params_) return;
  std::int32_t& v = seq_.params[seq_.count - 1];
  v = std::min<std::int32_t>(VtParser::kMaxParamValue, (v == VtSequence::kAbsent ? 0 : v) * 10 + (b - '0'));
}

void VtParser::dispatch_csi(unsigned char final, VtHandler& handler) {
  state_ = State::Ground;
  if (bad_intermediates_) return;
  seq_.final = static_cast<char>(final);
  seq_.preceding = std::exchange(preceding_, 0);
  handler.csi_dispatch(seq_);
}

// An OSC string grows by `piece`, or is dropped whole once it would pass
// the limit.
void VtParser::osc_append(std::string_view piece) {
  if (osc_too_long_) return;
  if (osc_.size() + piece.size() > kMaxOscBytes) {
    osc_too_long_ = true;
    osc_.clear();
  } else {
    osc_.append(piece);
  }
}

// What REP repeats survives only the bytes that may still make up a control
// sequence (an ESC, the "[" after it, and the bytes of the sequence up to
// its final byte); anything else forgets it: a control, a character beyond
// ASCII, any other escape sequence, a string.
void VtParser::note_byte(unsigned char b) {
  bool keeps = false;
  switch (state_) {
    case State::Ground: keeps = b == kEsc; break;
    case State::Escape: keeps = b == kEsc || b == '['; break;
    case State::CsiEntry:
    case State::CsiParam:
    case State::CsiIntermediate:
    case State::CsiIgnore: keeps = b == kEsc || (b >= 0x20 && b < 0x80); break;
    default: break;
  }
  if (!keeps) preceding_ = 0;
}

bool VtParser::step(unsigned char b, VtHandler& handler) {
  // Bytes that mean the same in every state but the strings.
  if (state_ != State::OscString && state_ != State::OscEscape && state_ != State::SkipString &&
      state_ != State::SkipStringEscape) {
    if (b == kEsc) {
      enter_escape();
      return true;
    }
    if (b == kCan || b == kSub) {
      state_ = State::Ground;
      return true;
    }
    if (b < 0x20) {
      handler.execute(b);
      return true;
    }
    if (b == kDel) return true;
    if (b >= 0x80) {
      // Not part of any sequence: the sequence is abandoned and the byte
      // read as text.
      state_ = State::Ground;
      return false;
    }
  }

  switch (state_) {
    case State::Ground:
      return false;
    case State::Escape:
      if (b <= 0x2F) {
        seq_.intermediate = static_cast<char>(b);
        state_ = State::EscapeIntermediate;
      } else if (b == '[') {
        clear_sequence();
        state_ = State::CsiEntry;
      } else if (b == ']') {
        osc_.clear();
        osc_too_long_ = false;
        state_ = State::OscString;
      } else if (b == 'P' || b == 'X' || b == '^' || b == '_') {
        state_ = State::SkipString;
      } else {
        seq_.final = static_cast<char>(b);
        state_ = State::Ground;
        handler.esc_dispatch(seq_);
      }
      return true;
    case State::EscapeIntermediate:
      if (b <= 0x2F) {
        bad_intermediates_ = true;
      } else {
        state_ = State::Ground;
        if (!bad_intermediates_) {
          seq_.final = static_cast<char>(b);
          handler.esc_dispatch(seq_);
        }
      }
      return true;
    case State::CsiEntry:
      if (b >= 0x3C && b <= 0x3F) {
        seq_.prefix = static_cast<char>(b);
        state_ = State::CsiParam;
        return true;
      }
      state_ = State::CsiParam;
      [[fallthrough]];
    case State::CsiParam:
      if ((b >= '0' && b <= '9') || b == ';' || b == ':') {
        param_byte(b);
      } else if (b <= 0x2F) {
        seq_.intermediate = static_cast<char>(b);
        state_ = State::CsiIntermediate;
      } else if (b <= 0x3F) {
        state_ = State::CsiIgnore;
      } else {
        dispatch_csi(b, handler);
      }
      return true;
    case State::CsiIntermediate:
      if (b <= 0x2F) {
        bad_intermediates_ = true;
      } else if (b <= 0x3F) {
        state_ = State::CsiIgnore;
      } else {
        dispatch_csi(b, handler);
      }
      return true;
    case State::CsiIgnore:
      if (b >= 0x40) state_ = State::Ground;
      return true;
    case State::OscString:
      if (b == kBel) {
        state_ = State::Ground;
        if (!osc_too_long_) handler.osc_dispatch(osc_);
      } else if (b == kEsc) {
        state_ = State::OscEscape;
      } else if (b == kCan || b == kSub) {
        state_ = State::Ground;
      } else {
        const char c = static_cast<char>(b);
        osc_append(std::string_view(&c, 1));
      }
      return true;
    case State::OscEscape:
      // ESC ends the string; unless it is ESC \, the ESC starts a new sequence.
      if (!osc_too_long_) handler.osc_dispatch(osc_);
      if (b == '\\') {
        state_ = State::Ground;
        return true;
      }
      enter_escape();
      return false;
    case State::SkipString:
      if (b == kEsc) {
        state_ = State::SkipStringEscape;
      } else if (b == kCan || b == kSub) {
        state_ = State::Ground;
      }
      return true;
    case State::SkipStringEscape:
      if (b == kEsc) {  // an escaped ESC: the string goes on
        state_ = State::SkipString;
        return true;
      }
      if (b == '\\') {
        state_ = State::Ground;
        return true;
      }
      enter_escape();
      return false;
  }
  return true;
}

void VtParser::feed(std::string_view bytes, VtHandler& handler) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (state_ == State::Ground && utf8_left_ == 0 && printable_ascii(p[i])) {
      std::size_t end = i + 1;
      while (end < n && printable_ascii(p[end])) ++end;
      handler.print_ascii(std::string_view(bytes.data() + i, end - i));
      preceding_ = p[end - 1];
      i = end;
      continue;
    }
    note_byte(p[i]);
    if (state_ == State::Ground) {
      if (utf8_left_ > 0 || p[i] >= 0x80) {
        i += utf8_byte(p + i, n - i, handler);
        continue;
      }
      const unsigned char b = p[i++];
      if (b == kEsc) {
        enter_escape();
      } else if (b < 0x20 && b != kCan && b != kSub) {
        handler.execute(b);
      }
      continue;
    }
    if (state_ == State::OscString) {
      // Take a stretch of the string at once.
      std::size_t end = i;
      while (end < n && p[end] != kBel && p[end] != kEsc && p[end] != kCan && p[end] != kSub) ++end;
      osc_append(bytes.substr(i, end - i));
      i = end;
      if (i == n) break;
    } else if (state_ == State::SkipString) {
      while (i < n && p[i] != kEsc && p[i] != kCan && p[i] != kSub) ++i;
      if (i == n) break;
    }
    if (step(p[i], handler)) ++i;
  }
}

}  // namespace mirelo::vt
