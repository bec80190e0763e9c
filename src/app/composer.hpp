#pragma once

// The composer and its drafts: one draft per conversation, edited a grapheme
// cluster at a time (the same operations edit the overlays' prompt), the
// submit that turns the draft into a "send" request, and the client message
// id that is reused while the same body is sent again.

#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "app/requests.hpp"
#include "term/events.hpp"

namespace mirelo::app {

// The busy rule's notice, shared by every user request.
inline constexpr const char* kBusyNotice = "Wait for the current request. Your draft is safe.";

// The selected conversation's draft (under the empty key when none is
// selected), created empty when missing.
Draft& selected_draft_mut(App& app);

// Edits the draft with one key; keys that do not apply are ignored.
void handle_draft_key(Draft& draft, const term::KeyEvent& key);

// The cursor to the previous / next grapheme-cluster boundary.
void cursor_left(Draft& draft);
void cursor_right(Draft& draft);
// The cursor one line (between line feeds) up or down, keeping its column
// in clusters.
void cursor_vertical(Draft& draft, bool down);

// Inserts `text` cleaned of control characters (tab and line feed stay) at
// the cursor; an insertion that would pass the draft limit is dropped whole.
void insert_at_cursor(Draft& draft, std::string_view text);

// Enter in the composer: runs a slash command, sends the draft, or says why not.
void submit_composer(App& app, RequestSender& requests);

// The client message id for `body` under the send key: the remembered one
// while the body is unchanged, else a new random one.
std::string client_message_id_for(App& app, const std::string& key, const std::string& body);

}  // namespace mirelo::app
