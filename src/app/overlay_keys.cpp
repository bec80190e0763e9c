#include "app/overlay_keys.hpp"

namespace mirelo::app {

// Placeholder until the overlay keys are built.
void handle_overlay_key(App&, RequestSender&, const term::KeyEvent&) {}

}  // namespace mirelo::app
