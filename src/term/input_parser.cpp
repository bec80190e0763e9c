/*
 * Turns the bytes read from the terminal into key, paste and end-of-input events through an
 * incremental scanner. feed appends each read to pending_ and calls parse_one again and again;
 * parse_one picks the paste, escape, control-byte or UTF-8 path by the first byte. Each path
 * either pushes events and returns the bytes it consumed, or returns 0 to wait for more input.
 * Consumed bytes are erased from pending_, so a sequence cut across two reads is scanned whole on
 * the next feed. in_paste_ and paste_ carry a bracketed paste across feeds until its end marker
 * arrives, and finish forces out what is left before queuing EndOfInput.
 */
#include "term/input_parser.hpp"

#include <array>
#include <charconv>
#include <vector>

#include "base/text.hpp"

namespace mirelo::term {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr char32_t kReplacement = kReplacementChar;
// A control sequence longer than this is garbage: it is dropped.
constexpr std::size_t kMaxSequence = 64;

// The modifier parameter of xterm-style sequences: 1 + bits.
KeyModifiers modifiers_from_parameter(unsigned m) {
  // A parameter of 0 or 1 means no modifier; otherwise the value minus one is a bit set, e.g. 5
  // gives bits 4 (Control), 6 gives bits 5 (Shift and Control), 3 gives bits 2 (Alt).
  if (m < 2) return kNone;
  const unsigned bits = m - 1;
  KeyModifiers out = kNone;
  if (bits & 1) out |= kShift;
  if (bits & 2) out |= kAlt;
  if (bits & 4) out |= kControl;
  if (bits & 8) out |= kSuper;
  if (bits & 16) out |= kHyper;
  if (bits & 32) out |= kMeta;
  return out;
}

// The numeric parameters of a CSI sequence ("1;5" → {1, 5}); sub-parameters
// after ':' are ignored, an empty parameter is 0.
std::vector<unsigned> split_parameters(std::string_view p) {
  std::vector<unsigned> out;
  // An empty string still yields one element, 0, so callers may read p[0] without checking the
  // size.
  while (true) {
    const std::size_t end = p.find(';');
    std::string_view item = p.substr(0, end);
    item = item.substr(0, item.find(':'));
    unsigned value = 0;
    // An empty item, one without leading digits, or one too large for unsigned leaves value at 0.
    std::from_chars(item.data(), item.data() + item.size(), value);
    out.push_back(value);
    if (end == std::string_view::npos) break;
    p.remove_prefix(end + 1);
  }
  return out;
}

std::optional<KeyCode> cursor_key(char final) {
  switch (final) {
    case 'A': return KeyCode::Up;
    case 'B': return KeyCode::Down;
    case 'C': return KeyCode::Right;
    case 'D': return KeyCode::Left;
    case 'H': return KeyCode::Home;
    case 'F': return KeyCode::End;
    default: return std::nullopt;
  }
}

// Maps the number before '~' to a key; the function-key numbers skip 16 and 22, hence three
// offsets: 15 gives F5, 17 gives F6, 24 gives F12.
std::optional<KeyEvent> tilde_key(unsigned n) {
  switch (n) {
    case 1: case 7: return KeyEvent::key(KeyCode::Home);
    case 2: return KeyEvent::key(KeyCode::Insert);
    case 3: return KeyEvent::key(KeyCode::Delete);
    case 4: case 8: return KeyEvent::key(KeyCode::End);
    case 5: return KeyEvent::key(KeyCode::PageUp);
    case 6: return KeyEvent::key(KeyCode::PageDown);
    case 11: case 12: case 13: case 14: case 15:
      return KeyEvent::function(static_cast<std::uint8_t>(n - 10));
    case 17: case 18: case 19: case 20: case 21:
      return KeyEvent::function(static_cast<std::uint8_t>(n - 11));
    case 23: case 24:
      return KeyEvent::function(static_cast<std::uint8_t>(n - 12));
    default: return std::nullopt;
  }
}

// A key given by its code point (xterm's modifyOtherKeys and the CSI u form).
KeyEvent key_for_code_point(unsigned cp, KeyModifiers m) {
  KeyEvent key;
  switch (cp) {
    case 13: key = KeyEvent::key(KeyCode::Enter); break;
    // Tab with Shift becomes BackTab; the Shift bit itself is still added to the modifiers below.
    case 9: key = (m & kShift) ? KeyEvent::key(KeyCode::BackTab) : KeyEvent::key(KeyCode::Tab); break;
    case 27: key = KeyEvent::key(KeyCode::Esc); break;
    case 127: case 8: key = KeyEvent::key(KeyCode::Backspace); break;
    default:
      // Control characters, C1 codes, values beyond U+10FFFF and surrogates are not reported as
      // characters: C0 values go through the control-byte table and all others are folded to DEL,
      // so they arrive as Backspace.
      if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        key = key_for_control_byte(static_cast<unsigned char>(cp < 0x20 ? cp : 0x7F));
      } else {
        key = KeyEvent::character(static_cast<char32_t>(cp));
      }
  }
  // The sequence's modifiers are OR-ed onto those the table already set, so code point 1 with Alt
  // gives Ctrl+Alt+'a'.
  key.modifiers |= m;
  return key;
}

}  // namespace

KeyEvent key_for_control_byte(unsigned char byte) {
  switch (byte) {
    case 0x00: return KeyEvent::character(U' ', kControl);
    case 0x09: return KeyEvent::key(KeyCode::Tab);
    case 0x0D: return KeyEvent::key(KeyCode::Enter);
    case 0x1B: return KeyEvent::key(KeyCode::Esc);
    case 0x7F: return KeyEvent::key(KeyCode::Backspace);
    default: break;
  }
  // Letters come back lower case with Control: 0x01 gives 'a', 0x0A (LF) gives 'j'. 0x1C..0x1F
  // give '4'..'7' with Control, and any other byte is the character of that value.
  if (byte >= 0x01 && byte <= 0x1A) return KeyEvent::character(static_cast<char32_t>(byte + 0x60), kControl);
  if (byte >= 0x1C && byte <= 0x1F) return KeyEvent::character(static_cast<char32_t>(byte + 0x18), kControl);
  return KeyEvent::character(static_cast<char32_t>(byte));
}

void InputParser::push_key(KeyEvent key) { events_.emplace_back(key); }

// Events leave in the order they were queued.
std::optional<InputEvent> InputParser::next() {
  if (events_.empty()) return std::nullopt;
  InputEvent e = std::move(events_.front());
  events_.pop_front();
  return e;
}

// Parsing stops at the first 0 and the unparsed tail stays in pending_ for the next call; erasing
// once after the loop avoids shifting the string for every event.
void InputParser::feed(std::string_view bytes, bool drained) {
  pending_.append(bytes);
  std::size_t pos = 0;
  while (pos < pending_.size()) {
    const std::size_t n = parse_one(std::string_view(pending_).substr(pos), drained);
    if (n == 0) break;
    pos += n;
  }
  pending_.erase(0, pos);
}

void InputParser::finish() {
  // A last pass with drained set lets a lone ESC or an ESC [ pair resolve before the leftovers are
  // forced out.
  feed({}, true);
  if (in_paste_) {
    // The end marker never came: the paste keeps what arrived.
    paste_ += pending_;
    pending_.clear();
    events_.emplace_back(PasteEvent{std::move(paste_)});
    paste_.clear();
    in_paste_ = false;
  }
  // What is left is an unfinished sequence or character.
  std::size_t pos = 0;
  // What parse_one still cannot finish is forced out one byte at a time: an ESC becomes Esc, any
  // other byte U+FFFD, and scanning resumes after it. Example: a leftover ESC [ 1 ; 5 gives Esc,
  // then '[', '1', ';' and '5' as characters.
  while (pos < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(pos);
    std::size_t n = parse_one(rest, true);
    if (n == 0) {
      if (rest[0] == kEsc) {
        push_key(KeyEvent::key(KeyCode::Esc));
      } else {
        push_key(KeyEvent::character(kReplacement));
      }
      n = 1;
    }
    pos += n;
  }
  pending_.clear();
  // Queued last, so it follows every flushed key and paste.
  events_.emplace_back(EndOfInput{});
}

std::size_t InputParser::parse_one(std::string_view in, bool drained) {
  // in is never empty here: feed and finish only call with pos below pending_'s size.
  if (in_paste_) return parse_paste(in);
  const auto b = static_cast<unsigned char>(in[0]);
  if (b == 0x1B) return parse_escape(in, drained);
  if (b < 0x20 || b == 0x7F) {
    push_key(key_for_control_byte(b));
    return 1;
  }
  return parse_utf8(in, drained, false);
}

std::size_t InputParser::parse_paste(std::string_view in) {
  // When the marker is found, its six bytes are consumed too and never become part of the text.
  const std::size_t end = in.find(kPasteEnd);
  if (end != std::string_view::npos) {
    paste_.append(in.substr(0, end));
    events_.emplace_back(PasteEvent{std::move(paste_)});
    paste_.clear();
    in_paste_ = false;
    return end + kPasteEnd.size();
  }
  // Keep back a tail that may be the start of the end marker.
  std::size_t keep = 0;
  // Example: a chunk ending in ESC [ 2 keeps those three bytes back, as they match the marker's
  // start. If the whole chunk is such a tail, 0 is returned and feed waits for the next read.
  for (std::size_t k = std::min(in.size(), kPasteEnd.size() - 1); k > 0; --k) {
    if (in.substr(in.size() - k) == kPasteEnd.substr(0, k)) {
      keep = k;
      break;
    }
  }
  paste_.append(in.substr(0, in.size() - keep));
  return in.size() - keep;
}

std::size_t InputParser::parse_escape(std::string_view in, bool drained) {
  if (in.size() == 1) {
    if (!drained) return 0;
    push_key(KeyEvent::key(KeyCode::Esc));
    return 1;
  }
  const char c = in[1];
  if (c == '[' || c == 'O') {
    // ESC [ or ESC O with nothing after and no more input is read as Alt+'[' or Alt+'O'; the 'O'
    // also gets Shift, as an upper-case letter does in parse_utf8.
    if (in.size() == 2) {
      if (!drained) return 0;
      push_key(KeyEvent::character(static_cast<char32_t>(c), c == 'O' ? kAlt | kShift : kAlt));
      return 2;
    }
    // The CSI and SS3 parsers get the whole input with start 2, so the count they return includes
    // ESC and the introducer.
    return c == '[' ? parse_csi(in, 2, false) : parse_ss3(in, 2, false);
  }
  if (c == kEsc) {
    // ESC ESC [ ... : a sequence with Alt (some terminals send Alt+arrow so).
    if (in.size() >= 4 && (in[2] == '[' || in[2] == 'O')) {
      // The inner parse sees the input from the second ESC, so one byte is added for the first; 0
      // still means wait.
      const std::size_t n = in[2] == '[' ? parse_csi(in.substr(1), 2, true) : parse_ss3(in.substr(1), 2, true);
      return n == 0 ? 0 : n + 1;
    }
    // With fewer than four bytes an ESC ESC [ sequence may still be coming, so it waits unless
    // drained.
    if (in.size() < 4 && !drained) return 0;
    // Otherwise two Esc presses: the first stands alone.
    push_key(KeyEvent::key(KeyCode::Esc));
    return 1;
  }
  const auto b = static_cast<unsigned char>(c);
  // ESC followed by a control byte is that byte's key with Alt, e.g. ESC DEL is Alt+Backspace.
  if (b < 0x20 || b == 0x7F) {
    KeyEvent key = key_for_control_byte(b);
    key.modifiers |= kAlt;
    push_key(key);
    return 2;
  }
  // ESC and a UTF-8 character is Alt plus that character; the added one counts the ESC.
  const std::size_t n = parse_utf8(in.substr(1), drained, true);
  return n == 0 ? 0 : n + 1;
}

std::size_t InputParser::parse_utf8(std::string_view in, bool drained, bool alt) {
  (void)drained;
  const auto lead = static_cast<unsigned char>(in[0]);
  const std::size_t len = utf8_sequence_length(lead);
  KeyModifiers m = alt ? kAlt : kNone;
  // A length of 0 marks a byte that cannot start a character; it alone becomes U+FFFD.
  if (len == 0) {
    push_key(KeyEvent::character(kReplacement, m));
    return 1;
  }
  // A continuation byte that is missing so far: wait for it, unless one that
  // did arrive is no continuation byte.
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= in.size()) return 0;
    if ((static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) {
      push_key(KeyEvent::character(kReplacement, m));
      return 1;
    }
  }
  const DecodedChar d = decode_char(in.substr(0, len));
  // On a failed decode only the lead byte is consumed, so the bytes after it are scanned again on
  // their own.
  if (!d.valid || d.length != len) {
    push_key(KeyEvent::character(kReplacement, m));
    return 1;
  }
  // Upper-case ASCII letters carry Shift, so 'A' arrives as Char 'A' with Shift.
  if (d.value >= 'A' && d.value <= 'Z') m |= kShift;
  push_key(KeyEvent::character(d.value, m));
  return len;
}

std::size_t InputParser::parse_csi(std::string_view in, std::size_t start, bool alt) {
  const KeyModifiers extra = alt ? kAlt : kNone;
  std::size_t j = start;
  // The Linux console's F1..F5: ESC [ [ A..E.
  if (j < in.size() && in[j] == '[') {
    if (j + 1 >= in.size()) return 0;
    const char f = in[j + 1];
    // Any other byte after ESC [ [ is dropped together with the pair.
    if (f >= 'A' && f <= 'E') push_key(KeyEvent::function(static_cast<std::uint8_t>(f - 'A' + 1), extra));
    return j + 2;
  }
  // X10 mouse report: ESC [ M and three bytes.
  if (j < in.size() && in[j] == 'M') {
    // Waits until all three report bytes are present, then discards the whole report.
    return in.size() >= j + 4 ? j + 4 : 0;
  }
  while (j < in.size() && in[j] >= 0x30 && in[j] <= 0x3F) ++j;
  while (j < in.size() && in[j] >= 0x20 && in[j] <= 0x2F) ++j;
  // Running out before a final byte waits for more input, unless the scanned run is already longer
  // than kMaxSequence; then all of it is dropped.
  if (j >= in.size()) return j > kMaxSequence ? j : 0;
  const char final = in[j];
  if (final < 0x40 || final > 0x7E) return j;  // broken sequence: dropped
  const std::size_t consumed = j + 1;
  const std::string_view params = in.substr(start, j - start);
  if (!params.empty() && (params[0] == '<' || params[0] == '?' || params[0] == '>' || params[0] == '=')) {
    return consumed;  // mouse reports and terminal answers
  }
  const std::vector<unsigned> p = split_parameters(params);
  // The second parameter carries the modifiers; with only one, 1 (none) is used. Example: ESC [ 1
  // ; 5 C gives p = {1, 5}, Right with Control.
  const KeyModifiers m = static_cast<KeyModifiers>(modifiers_from_parameter(p.size() > 1 ? p[1] : 1) | extra);
  if (auto code = cursor_key(final)) {
    push_key(KeyEvent::key(*code, m));
  } else if (final >= 'P' && final <= 'S') {
    push_key(KeyEvent::function(static_cast<std::uint8_t>(final - 'P' + 1), m));
  } else if (final == 'Z') {
    // CSI Z always carries Shift.
    push_key(KeyEvent::key(KeyCode::BackTab, static_cast<KeyModifiers>(m | kShift)));
  } else if (final == '~') {
    // 200 starts bracketed paste: the following bytes go to parse_paste until the end marker.
    if (p[0] == 200) {
      in_paste_ = true;
      paste_.clear();
    } else if (p[0] == 27 && p.size() >= 3) {
      push_key(key_for_code_point(p[2], m));
    } else if (auto key = tilde_key(p[0])) {
      key->modifiers |= m;
      push_key(*key);
    }
  } else if (final == 'u' && !params.empty()) {
    push_key(key_for_code_point(p[0], m));
  }
  // Anything else (focus reports, answers, unknown keys) is swallowed.
  return consumed;
}

std::size_t InputParser::parse_ss3(std::string_view in, std::size_t start, bool alt) {
  std::size_t j = start;
  while (j < in.size() && ((in[j] >= '0' && in[j] <= '9') || in[j] == ';')) ++j;
  if (j >= in.size()) return j > kMaxSequence ? j : 0;
  const char final = in[j];
  const std::vector<unsigned> p = split_parameters(in.substr(start, j - start));
  // The modifier may be the only parameter (ESC O 5 A) or the second (ESC O 1 ; 5 A); with none,
  // p[0] is 0, which means no modifier.
  const unsigned mp = p.size() > 1 ? p[1] : p[0];
  const KeyModifiers m = static_cast<KeyModifiers>(modifiers_from_parameter(mp) | (alt ? kAlt : kNone));
  if (auto code = cursor_key(final)) {
    push_key(KeyEvent::key(*code, m));
  } else if (final >= 'P' && final <= 'S') {
    push_key(KeyEvent::function(static_cast<std::uint8_t>(final - 'P' + 1), m));
  } else if (final == 'M') {
    push_key(KeyEvent::key(KeyCode::Enter, m));
  }
  // An unknown final byte is consumed with its sequence and gives no event.
  return j + 1;
}

}  // namespace mirelo::term
