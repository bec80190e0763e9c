#include "app/conversations.hpp"

namespace mirelo::app {

// Placeholders until the conversation helpers are built.
std::string selected_conversation_title(const App&) { return {}; }
bool selected_conversation_is_private(const App&) { return false; }
void step_conversation_selection(App&, std::int64_t) {}
std::size_t index_of_smart_conversation(std::string_view, std::span<const nlohmann::json>) { return 0; }

}  // namespace mirelo::app
