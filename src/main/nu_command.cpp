#include "main/commands.hpp"

namespace mirelo {

// Placeholder until the local terminal lands.
Result<int> run_nu(const std::vector<std::string>&) { return fail("nu is not built yet"); }

}  // namespace mirelo
