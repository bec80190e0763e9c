#pragma once

// The open overlay's own keys (one step of the key dispatch).

#include "app/app_state.hpp"
#include "app/requests.hpp"
#include "term/events.hpp"

namespace mirelo::app {

// Handles a key while an overlay is open. The overlay is taken out of the
// App while its key is handled; a key that does not replace it puts it back
// unchanged, and a key that runs an operation leaves whatever overlay that
// operation opened (or none).
void handle_overlay_key(App& app, RequestSender& requests, const term::KeyEvent& key);

}  // namespace mirelo::app
