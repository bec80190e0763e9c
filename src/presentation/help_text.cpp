#include "presentation/help_text.hpp"

namespace mirelo::presentation {

// Placeholder until the help text is written.
const std::string_view kHelpText = "";

std::vector<std::string_view> help_overlay_text(std::string_view) { return {}; }

}  // namespace mirelo::presentation
