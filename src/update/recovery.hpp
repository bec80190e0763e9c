#pragma once

// Finishing or undoing an install that an earlier run left pending in the
// lock journal.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "update/install_lock.hpp"

namespace mirelo::update {

// None when the journal holds no pending install. Otherwise brings the
// installation to the old or the new release (whichever its files show),
// records null in the journal, removes the staging folder, prints
// "Recovered the interrupted update. Installed version: {}." and returns that
// version.
Result<std::optional<std::string>> recover_interrupted_update(const std::filesystem::path& install_dir,
                                                              InstallLock& lock);

// One line of the updater's output on standard output, flushed at once.
void print_update_line(std::string_view text);

}  // namespace mirelo::update
