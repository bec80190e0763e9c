#include "main/commands.hpp"

namespace mirelo {

// Placeholders until the service client lands.
Status run_login(const Cli&) { return fail("login is not built yet"); }
Status run_logout(const Cli&) { return fail("logout is not built yet"); }
Status run_doctor(const Cli&) { return fail("doctor is not built yet"); }
Status run_chat(const Cli&, ThemePalette) { return fail("the chat is not built yet"); }

}  // namespace mirelo
