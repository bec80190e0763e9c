#pragma once

// Unpacking the verified release archive into the staging folder's "new"
// folder: exactly the four members the manifest lists, each a regular file
// of its declared size and SHA-256, mode 0755 for executables and 0644
// otherwise, synced to disk.

#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "update/release.hpp"

namespace mirelo::update {

inline constexpr std::string_view kNewFolderName = "new";

// Checks "release.archive" in `staging` against the artifact once more, then
// unpacks it (zip for a ".zip" file name, else gzip-compressed tar).
Status unpack_release(const std::filesystem::path& staging, const Artifact& artifact);

}  // namespace mirelo::update
