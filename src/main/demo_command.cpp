#include "main/commands.hpp"

namespace mirelo {

// Placeholder until the chat session lands.
Status run_demo(ThemePalette) { return fail("demo is not built yet"); }

}  // namespace mirelo
