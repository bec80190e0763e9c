#pragma once

// The slash commands: a line starting with "/" typed into the composer or
// completed in an overlay. Each either changes the App, sends one request,
// or holds one in the Confirm overlay.

#include <string_view>

#include "app/app_state.hpp"
#include "app/requests.hpp"

namespace mirelo::app {

// Runs the command line as typed (it starts with "/").
void run_slash_command(App& app, RequestSender& requests, std::string_view line);

}  // namespace mirelo::app
