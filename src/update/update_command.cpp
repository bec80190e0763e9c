#include "main/commands.hpp"

namespace mirelo {

// Placeholder until the updater lands.
Status run_update(bool) { return fail("update is not built yet"); }

}  // namespace mirelo
