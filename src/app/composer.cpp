/*
 * Edits the per-conversation composer drafts and turns a submitted draft into a send request. The
 * key handlers move a byte cursor by grapheme cluster, using line_start and cluster_starts so it
 * stops only at cluster starts. Every insertion goes through insert_at_cursor, which strips
 * control characters and keeps kDraftLimit. submit_composer passes slash commands on to
 * run_slash_command. Other text is checked against the busy state, the selected conversation, its
 * mode and the reply target, then becomes a kSend request whose client message id is reused while
 * the same body is submitted again.
 */
#include "app/composer.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "api/endpoints.hpp"
#include "api/json_text.hpp"
#include "api/records.hpp"
#include "api/request_kinds.hpp"
#include "app/key_handling.hpp"
#include "app/readable_items.hpp"
#include "app/slash_commands.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "tui/grapheme.hpp"

namespace mirelo::app {

namespace {

using term::KeyCode;
using term::KeyEvent;

constexpr const char* kCreateFirstNotice = "Create a conversation with Ctrl+N first.";
constexpr const char* kEncryptedError =
    "This conversation is encrypted. Use the Mirelo app until Signal linking reaches the terminal.";
constexpr const char* kReplyTargetGoneError =
    "The reply target is no longer available. Esc cancels the reply; your draft is here.";

// The start of the line holding `pos`: just after the last line feed before
// it. A line feed always ends a grapheme cluster, so this is a boundary.
std::size_t line_start(std::string_view text, std::size_t pos) {
  // Searching from pos - 1 finds a line feed just before pos: in "ab\ncd" both pos 3 and pos 4
  // give 3, and pos 0 always gives 0.
  const std::size_t feed = text.rfind('\n', pos == 0 ? 0 : pos - 1);
  return pos == 0 || feed == std::string_view::npos ? 0 : feed + 1;
}

// The starts of the grapheme clusters of text[from, to), `from` being a
// cluster boundary.
std::vector<std::size_t> cluster_starts(std::string_view text, std::size_t from, std::size_t to) {
  std::vector<std::size_t> starts;
  std::size_t pos = from;
  while (pos < to) {
    starts.push_back(pos);
    pos += tui::detail::next_cluster_length(text.substr(pos));
  }
  return starts;
}

// The character that ends just before `pos`; none at 0 or after an
// ill-formed byte.
std::optional<char32_t> char_before(std::string_view text, std::size_t pos) {
  if (pos == 0) return std::nullopt;
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const DecodedChar d = decode_char(text, start);
  if (!d.valid || start + d.length != pos) return std::nullopt;
  return d.value;
}

bool white_before(std::string_view text, std::size_t pos) {
  const std::optional<char32_t> c = char_before(text, pos);
  return c && is_white_space(*c);
}

// Ctrl+W: the white space before the cursor, then the word before that, a
// grapheme cluster at a time.
void delete_word_before_cursor(Draft& draft) {
  const std::size_t end = draft.cursor;
  const std::vector<std::size_t> starts = cluster_starts(draft.text, 0, end);
  std::size_t left = starts.size();
  std::size_t cursor = end;
  while (cursor > 0 && white_before(draft.text, cursor)) cursor = starts[--left];
  while (cursor > 0 && !white_before(draft.text, cursor)) cursor = starts[--left];
  draft.text.erase(cursor, end - cursor);
  draft.cursor = cursor;
}

// The byte length of the first `count` clusters of text[from, to).
std::size_t clusters_length(std::string_view text, std::size_t from, std::size_t to, std::size_t count) {
  std::size_t pos = from;
  // Stops at `to`, so moving onto a shorter line leaves the cursor at that line's end.
  for (; count > 0 && pos < to; --count) pos += tui::detail::next_cluster_length(text.substr(pos, to - pos));
  return pos - from;
}

void handle_draft_char(Draft& draft, KeyEvent key) {
  key = normalize_key(key);  // raw controls as chords, AltGr text, folded letters
  if (key.has(term::kControl)) {
    if (key.modifiers & term::kAltSuperHyperMeta) return;
    switch (key.ch) {
      // Ctrl+A and Ctrl+E go to the start and end of the whole draft, not of the line; Ctrl+J
      // passes a line feed to insert_at_cursor; Ctrl+U deletes everything before the cursor.
      case U'a': draft.cursor = 0; break;
      case U'e': draft.cursor = draft.text.size(); break;
      case U'j': insert_at_cursor(draft, "\n"); break;
      case U'u':
        draft.text.erase(0, draft.cursor);
        draft.cursor = 0;
        break;
      case U'w': delete_word_before_cursor(draft); break;
      default: break;
    }
    return;
  }
  if (key.modifiers & term::kAltSuperHyperMeta) return;
  // A control character arriving as a plain key is dropped; any other character is encoded as
  // UTF-8 and inserted.
  if (tui::is_control(key.ch)) return;
  std::string encoded;
  append_utf8(encoded, key.ch);
  insert_at_cursor(draft, encoded);
}

}  // namespace

// operator[] creates an empty draft on first use; with no conversation selected the key is the
// empty id, so one draft serves every such state.
Draft& selected_draft_mut(App& app) { return app.drafts[app.selected_conversation_id()]; }

void handle_draft_key(Draft& draft, const KeyEvent& key) {
  switch (key.code) {
    case KeyCode::Backspace: {
      const std::size_t end = draft.cursor;
      // Backspace removes the whole cluster before the cursor, because cursor_left moves the
      // cursor to that cluster's start.
      cursor_left(draft);
      draft.text.erase(draft.cursor, end - draft.cursor);
      break;
    }
    case KeyCode::Delete: {
      const std::size_t start = draft.cursor;
      // Delete removes the cluster after the cursor, then puts the cursor back where cursor_right
      // found it.
      cursor_right(draft);
      draft.text.erase(start, draft.cursor - start);
      draft.cursor = start;
      break;
    }
    case KeyCode::Left: cursor_left(draft); break;
    case KeyCode::Right: cursor_right(draft); break;
    case KeyCode::Up: cursor_vertical(draft, false); break;
    case KeyCode::Down: cursor_vertical(draft, true); break;
    case KeyCode::Home: draft.cursor = 0; break;
    case KeyCode::End: draft.cursor = draft.text.size(); break;
    case KeyCode::Char: handle_draft_char(draft, key); break;
    default: break;
  }
}

void cursor_left(Draft& draft) {
  if (draft.cursor == 0) return;
  // From the start of the line that holds the character before the cursor
  // (a line feed just before it is a cluster of its own).
  const std::vector<std::size_t> starts =
      cluster_starts(draft.text, line_start(draft.text, draft.cursor - 1), draft.cursor);
  // The last start before the cursor is the new position: in "ab\n" with the cursor at 3 the scan
  // runs from line_start(2) = 0, finds starts 0, 1 and 2, and moves to 2.
  draft.cursor = starts.back();
}

void cursor_right(Draft& draft) {
  if (draft.cursor >= draft.text.size()) return;
  draft.cursor += tui::detail::next_cluster_length(std::string_view(draft.text).substr(draft.cursor));
}

void cursor_vertical(Draft& draft, bool down) {
  const std::string_view text = draft.text;
  const std::size_t start = line_start(text, draft.cursor);
  // The column is counted in clusters, not bytes: from "éx" with the cursor after "é" (column 1),
  // Down onto "ab" lands after "a".
  const std::size_t column = cluster_starts(text, start, draft.cursor).size();
  std::size_t target = 0;
  if (down) {
    const std::size_t feed = text.find('\n', draft.cursor);
    if (feed == std::string_view::npos) return;
    target = feed + 1;
  } else {
    // Up on the first line, like Down on the last line, leaves the cursor where it is.
    if (start == 0) return;
    target = line_start(text, start - 1);
  }
  std::size_t target_end = text.find('\n', target);
  if (target_end == std::string_view::npos) target_end = text.size();
  draft.cursor = target + clusters_length(text, target, target_end, column);
}

void insert_at_cursor(Draft& draft, std::string_view text) {
  const std::string clean = strip_control_chars(text);
  // A text that would pass kDraftLimit bytes is dropped whole rather than cut to fit: a 10-byte
  // paste into a 31995-byte draft is ignored.
  if (draft.text.size() + clean.size() > kDraftLimit) return;
  draft.text.insert(draft.cursor, clean);
  draft.cursor += clean.size();
}

void submit_composer(App& app, RequestSender& requests) {
  const std::string text = selected_draft_mut(app).text;
  // Slash commands are checked first, so they run even while a request is in flight or no
  // conversation is selected.
  if (!text.empty() && text.front() == '/') {
    run_slash_command(app, requests, text);
    return;
  }
  if (app.in_flight_foreground != 0) {
    set_status(app, kBusyNotice, false);
    return;
  }
  const std::string key = app.selected_conversation_id();
  const auto pending = app.pending_attachments.find(key);
  const bool has_attachments = pending != app.pending_attachments.end() && !pending->second.empty();
  // A draft of only white space is sent only when attachments are pending; otherwise the submit
  // does nothing.
  if (trim_white_space(text).empty() && !has_attachments) return;
  const nlohmann::json* conversation = app.selected_conversation_record();
  if (conversation == nullptr) {
    set_status(app, kCreateFirstNotice, false);
    return;
  }
  if (api::json_field_text(*conversation, "mode") == "private") {
    set_status(app, kEncryptedError, true);
    return;
  }
  // A selected record without an `id` text gives an empty key and is treated like no conversation.
  if (key.empty()) {
    set_status(app, kCreateFirstNotice, false);
    return;
  }

  const std::vector<std::string> attachment_ids =
      has_attachments ? api::collect_ids(pending->second) : std::vector<std::string>{};
  std::optional<std::int64_t> reply_to;
  // A target whose id parse_message_id refuses sends without reply_to; one that parses must still
  // be among the readable items and have no action block reason.
  if (const ReadableItem* target = reply_target(app); target != nullptr && !target->id.empty()) {
    if (std::optional<std::int64_t> id = parse_message_id(target->id)) {
      std::optional<ReadableItem> item = find_message_by_id(readable_items(app), *id);
      if (!item || action_block_reason(*item)) {
        set_status(app, kReplyTargetGoneError, true);
        return;
      }
      reply_to = id;
    }
  }

  // The fingerprint covers text, attachment ids and the reply target (null when there is none), so
  // changing any of them gets a new client message id.
  nlohmann::json fingerprint = {{"text", text}, {"attachment_ids", attachment_ids}, {"reply_to_id", nullptr}};
  if (reply_to) fingerprint["reply_to_id"] = *reply_to;
  const std::string client_message_id = client_message_id_for(app, key, api::compact_json(fingerprint));

  const api::endpoints::Endpoint endpoint = api::endpoints::send_message(key);
  WorkerRequest request;
  request.conversation_id = key;
  request.kind = api::request_kind::kSend;
  request.path = endpoint.path;
  request.argument = text;
  request.body = api::endpoints::send_message_body(text, client_message_id, attachment_ids, reply_to);
  request.method = endpoint.method;
  request.lane = RequestLane::Foreground;
  send_worker_request(app, requests, std::move(request));
}

std::string client_message_id_for(App& app, const std::string& key, const std::string& body) {
  auto [entry, added] = app.pending_sends.try_emplace(key, body, std::string());
  // A new key, or a different body under a known key, gets a fresh UUID; submitting the same body
  // again reuses the stored id.
  if (added || entry->second.first != body) entry->second = {body, random_uuid()};
  return entry->second.second;
}

}  // namespace mirelo::app
