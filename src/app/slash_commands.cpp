#include "app/slash_commands.hpp"

namespace mirelo::app {

// Placeholder until the slash commands are built.
void run_slash_command(App&, RequestSender&, std::string_view) {}

}  // namespace mirelo::app
