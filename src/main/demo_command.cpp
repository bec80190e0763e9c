#include "app/app_state.hpp"
#include "main/chat_driver.hpp"
#include "main/commands.hpp"

namespace mirelo {

// The chat over the sample workspace: no session file, no server, no network.
Status run_demo(ThemePalette palette) {
  return run_chat_ui(app::App("Explorer", true), palette, std::nullopt);
}

}  // namespace mirelo
