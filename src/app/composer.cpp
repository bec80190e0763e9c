#include "app/composer.hpp"

namespace mirelo::app {

// Placeholders until the composer is built.
Draft& selected_draft_mut(App& app) { return app.drafts[app.selected_conversation_id()]; }
void handle_draft_key(Draft&, const term::KeyEvent&) {}
void cursor_left(Draft&) {}
void cursor_right(Draft&) {}
void cursor_vertical(Draft&, bool) {}
void insert_at_cursor(Draft&, std::string_view) {}
void submit_composer(App&, RequestSender&) {}
std::string client_message_id_for(App&, const std::string&, const std::string&) { return {}; }

}  // namespace mirelo::app
