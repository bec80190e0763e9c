/*
 * Builds the chat state and answers small questions about it: which item an overlay holds, which
 * conversation is selected, and how the status line is set.
 */
#include "app/app_state.hpp"

#include "api/records.hpp"
#include "app/sample_workspace.hpp"
#include "base/text.hpp"

namespace mirelo::app {

const ReadableItem* overlay_item(const Overlay& overlay) {
  return std::visit(
      [](const auto& o) -> const ReadableItem* {
        // Overlays with an `item` member give its address; every other one, Messages included,
        // gives null.
        if constexpr (requires { o.item; }) {
          return &o.item;
        } else {
          return nullptr;
        }
      },
      overlay);
}

App::App(std::string name, bool demo_mode, Clock clock_fn)
    : display_name(std::move(name)),
      status("Connecting to Mirelo\u2026"),
      demo(demo_mode),
      clock(clock_fn ? std::move(clock_fn) : Clock([] { return MonotonicClock::now(); })) {
  if (demo) {
    load_sample_workspace(*this);
    user_id.assign(1, '1');  // (a literal assignment trips a GCC 12 false warning)
    status.clear();
  }
}

const nlohmann::json* App::selected_conversation_record() const {
  // Any index at or past the end means none is selected, including 0 when there are no
  // conversations.
  if (selected_conversation >= conversations.size()) return nullptr;
  return &conversations[selected_conversation];
}

std::string App::selected_conversation_id() const {
  const nlohmann::json* record = selected_conversation_record();
  return record ? api::json_field_text(*record, "id") : std::string();
}

void set_status(App& app, std::string_view message, bool is_error) {
  app.status = strip_control_chars(message);
  app.status_is_error = is_error;
  app.status_from_connection = false;
}

void set_error_status(App& app, std::string message) {
  set_status(app, message, true);
}

}  // namespace mirelo::app
