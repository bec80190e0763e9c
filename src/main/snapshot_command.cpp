#include "main/commands.hpp"

namespace mirelo {

// Placeholder: the snapshot is not built yet.
Status run_snapshot(const SnapshotOptions&, ThemePalette) { return fail("snapshot is not built yet"); }

}  // namespace mirelo
