#pragma once

// The request builders of the poll cycle and of history paging.

#include <string>

#include "app/app_state.hpp"
#include "app/requests.hpp"

namespace mirelo::app {

// A GET request for the selected conversation (its id, or empty when none is
// selected) with this kind and path, on the foreground or background lane.
void request_for_selected_conversation(App& app, RequestSender& requests, std::string kind,
                                       std::string path);
void background_request_for_selected_conversation(App& app, RequestSender& requests,
                                                  std::string kind, std::string path);

// On every 3-second tick: asks for the selected conversation's news.
void poll_selected_conversation(App& app, RequestSender& requests);

// On PgUp: asks for the page before the oldest loaded message.
void request_older_messages(App& app, RequestSender& requests);

}  // namespace mirelo::app
