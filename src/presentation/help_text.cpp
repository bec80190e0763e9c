/*
 * Holds the help text and the matching behind the command palette. help_text_lines splits the text
 * once into lines, and lower_case folds case by full Unicode rules. CommandHelpFilter walks those
 * lines and ranks each command line against a prepared query. help_overlay_text prepares the
 * query, drains the filter and stable-sorts by rank. The returned views point into kHelpText, a
 * string literal, so they stay valid for the program's whole run.
 */
#include "presentation/help_text.hpp"

#include <algorithm>
#include <utf8proc.h>

#include "base/text.hpp"

namespace mirelo::presentation {

// Only lines starting with "/" are offered to the palette; the key-binding lines, blank lines and
// closing paragraph appear only in the full help.
const std::string_view kHelpText =
    "Tab  switch pane     Enter  send / select     Ctrl+J  newline\n"
    "Ctrl+K  commands      Ctrl+F  search            Ctrl+N  new chat\n"
    "Ctrl+O  read messages / full answers\n"
    "\u2191\u2193  select message   Enter  actions (with an empty draft)\n"
    "Ctrl+R  reply        Ctrl+E  react     Ctrl+W  forward text\n"
    "PgUp/PgDn  scroll     Ctrl+L  refresh           F1  help\n"
    "Esc  close overlay   Ctrl+Q  quit\n"
    "\n"
    "Local terminal\n"
    "F6  switch chat / retained local shell\n"
    "Ctrl+G  return to chat   F1  help in either pane\n"
    ">> then Enter  open or focus your persistent local shell\n"
    "<< then Enter  return to chat; both panes stay visible\n"
    "Ctrl+]  return to chat   Ctrl+B then T / C / ?  shell / chat / help\n"
    "Shift+PgUp/PgDn  scroll shell history\n"
    "Ctrl+C  interrupt the foreground command while in the shell\n"
    "\n"
    "/read ID                Read a full message (or ai:ID answer)\n"
    "/new TITLE              Create a Smart conversation\n"
    "/search WORDS           Search permitted chat messages\n"
    "/attach PATH            Add a file to the next message (25 MB max)\n"
    "/download ID PATH       Save an attachment to a new file\n"
    "/invite USERNAME        Add someone to a conversation you own\n"
    "/reply ID TEXT          Reply to a message\n"
    "/edit ID TEXT           Edit your message\n"
    "/delete ID              Delete your message after confirmation\n"
    "/react ID EMOJI         Add a reaction; /unreact ID EMOJI removes it\n"
    "/ai QUESTION            Ask Mirelo privately in this conversation\n"
    "/shared QUESTION        Ask Mirelo in the shared conversation\n"
    "/rename TITLE           Rename this conversation\n"
    "/archive                Archive after confirmation\n"
    "/assistants             List available assistants\n"
    "/use ID                 Choose assistant; /use default resets\n"
    "/approve ID             Approve an assistant action after confirmation\n"
    "/cancel ID              Cancel a pending assistant action\n"
    "/logout                 Revoke this terminal session\n"
    "\n"
    "Smart chat text, files and AI sync with Mirelo. Private peer chats\n"
    "need Signal device linking and stay encrypted. Calls and media\n"
    "playback remain available in the app. Drafts stay in memory.";

namespace {

// Code points that lower_case maps by hand, because their lower case expands to two code points or
// depends on the neighbouring letters.
constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kFinalSigma = 0x3C2;
constexpr char32_t kSmallSigma = 0x3C3;
constexpr char32_t kCapitalIWithDot = 0x130;
constexpr char32_t kCombiningDotAbove = 0x307;

utf8proc_category_t category(char32_t c) { return utf8proc_category(static_cast<utf8proc_int32_t>(c)); }

// Letters with case: upper, lower and title case, and those with a mapping.
bool is_cased(char32_t c) {
  // Lu, Ll and Lt count directly; any other character counts as cased when utf8proc maps it to a
  // different lower or upper case.
  auto cp = static_cast<utf8proc_int32_t>(c);
  switch (category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
      return true;
    default:
      return utf8proc_tolower(cp) != cp || utf8proc_toupper(cp) != cp;
  }
}

// Marks, format characters, modifiers and the in-word punctuation that the
// final-sigma rule looks through.
bool is_case_ignorable(char32_t c) {
  switch (category(c)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      break;
  }
  switch (c) {
    case 0x27: case 0x2E: case 0x3A: case 0xB7: case 0x387: case 0x55F: case 0x5F4:
    case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0xFE13: case 0xFE52:
    case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A:
      return true;
    default:
      return false;
  }
}

// Σ at position i ends a word: a cased letter before it and none after it,
// looking through case-ignorable characters on both sides.
bool is_word_final(const std::u32string& chars, std::size_t i) {
  // Both scans skip case-ignorable characters first. For "ΑΣ" the Σ at 1 has a cased Α before it
  // and the end after it, so it is final; a Σ at the start, or standing alone, is not.
  std::size_t before = i;
  while (before > 0 && is_case_ignorable(chars[before - 1])) --before;
  if (before == 0 || !is_cased(chars[before - 1])) return false;
  std::size_t after = i + 1;
  while (after < chars.size() && is_case_ignorable(chars[after])) ++after;
  return after == chars.size() || !is_cased(chars[after]);
}

// The name of a command line: its first word without the leading "/".
std::string_view command_name(std::string_view lower) {
  // Decodes UTF-8 so that multi-byte white space is also skipped and also ends the word. "/read id
  // read a full…" gives "read".
  std::size_t start = 0;
  while (start < lower.size()) {
    DecodedChar c = decode_char(lower, start);
    if (!is_white_space(c.value)) break;
    start += c.length;
  }
  std::size_t end = start;
  while (end < lower.size()) {
    DecodedChar c = decode_char(lower, end);
    if (is_white_space(c.value)) break;
    end += c.length;
  }
  std::string_view word = lower.substr(start, end - start);
  while (word.starts_with('/')) word.remove_prefix(1);
  return word;
}

// Ranks from the name outward. With query "ar", "/archive" ranks 0 and "/search" ranks 1; with
// "rd", "/read" ranks 2. An empty query matches every name at rank 0, because any string starts
// with "".
std::optional<int> rank_of(std::string_view lower, std::string_view query) {
  std::string_view name = command_name(lower);
  if (name.starts_with(query)) return 0;
  if (name.find(query) != std::string_view::npos) return 1;
  if (is_subsequence(name, query)) return 2;
  if (lower.find(query) != std::string_view::npos) return 3;
  if (is_subsequence(lower, query)) return 4;
  return std::nullopt;
}

}  // namespace

std::span<const std::string_view> help_text_lines() {
  // Built once, on the first call, by a function-local static. Splitting at each line feed keeps
  // empty lines, and the text after the last feed becomes the final line.
  static const std::vector<std::string_view> lines = [] {
    std::vector<std::string_view> out;
    std::string_view rest = kHelpText;
    while (true) {
      std::size_t feed = rest.find('\n');
      out.push_back(rest.substr(0, feed));
      if (feed == std::string_view::npos) break;
      rest.remove_prefix(feed + 1);
    }
    return out;
  }();
  return lines;
}

std::string lower_case(std::string_view text) {
  // The whole text is decoded first because the form of a Σ depends on its neighbours on both
  // sides.
  std::u32string chars = decode_utf8(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (c == kCapitalIWithDot) {
      out += 'i';
      append_utf8(out, kCombiningDotAbove);
    } else if (c == kCapitalSigma) {
      append_utf8(out, is_word_final(chars, i) ? kFinalSigma : kSmallSigma);
    } else {
      // Every other code point takes utf8proc's one-to-one lower-case mapping.
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

std::optional<RankedLine> CommandHelpFilter::next() {
  while (position_ < lines_.size()) {
    std::string_view line = lines_[position_++];
    if (!line.starts_with('/')) continue;
    // Each command line is lower-cased on every call, so a line matches the query only after both
    // have been folded by the same function.
    if (std::optional<int> rank = rank_of(lower_case(line), query_)) return RankedLine{*rank, line};
  }
  return std::nullopt;
}

std::vector<std::string_view> help_overlay_text(std::string_view query) {
  while (query.starts_with('/')) query.remove_prefix(1);
  // The filter keeps only a view of the prepared query, so it must stay in this scope for as long
  // as the filter is used.
  const std::string prepared = lower_case(query);
  std::vector<RankedLine> ranked;
  CommandHelpFilter filter = filter_command_help(help_text_lines(), prepared);
  while (std::optional<RankedLine> line = filter.next()) ranked.push_back(*line);
  // A stable sort keeps help-text order among lines of equal rank.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const RankedLine& a, const RankedLine& b) { return a.rank < b.rank; });
  std::vector<std::string_view> lines;
  lines.reserve(ranked.size());
  for (const RankedLine& line : ranked) lines.push_back(line.line);
  return lines;
}

}  // namespace mirelo::presentation
