#include "app/message_actions.hpp"

namespace mirelo::app {

// Placeholders until the message actions are built.
bool open_reference(App&, std::string_view) { return false; }
void open_reaction_overlay(App&) {}
void open_forward_overlay(App&) {}
std::optional<std::size_t> filter_conversations(std::size_t, const App&, std::string_view) { return std::nullopt; }
std::vector<nlohmann::json> forward_targets(const App&) { return {}; }
void forward_to_conversation(App&, RequestSender&, std::string_view) {}
void send_reaction(App&, RequestSender&) {}

}  // namespace mirelo::app
