#pragma once

// The folder that holds the client's session file.

#include <filesystem>

#include "base/error.hpp"

namespace mirelo::api {

// $MIRELO_CONFIG_DIR as given (even empty), else the per-user configuration
// folder "workbenchedition" under $XDG_CONFIG_HOME (when absolute) or ~/.config.
Result<std::filesystem::path> config_dir();

}  // namespace mirelo::api
