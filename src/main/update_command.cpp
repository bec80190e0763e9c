/*
 * Runs self-update. A check run only compares the built version with the published stable release
 * and reports the result, without locating or locking the installation. A full run finds the
 * installation folder from the executable, takes the install lock, and runs recovery, whose result
 * can replace the current version. When the release is newer, it fetches the target's manifest,
 * downloads and unpacks it into a staging folder, writes and syncs an install plan, records it as
 * pending in the journal, and applies it. The pending record is cleared after success, or after a
 * failure that left the installation unchanged.
 */
#include "main/update_command.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdio>

#include "build_config.hpp"
#include "main/commands.hpp"
#include "update/download.hpp"
#include "update/file_ops.hpp"
#include "update/http_fetch.hpp"
#include "update/install_lock.hpp"
#include "update/recovery.hpp"
#include "update/release.hpp"
#include "update/semver.hpp"
#include "update/transaction.hpp"
#include "update/transaction_files.hpp"
#include "update/unpack.hpp"

namespace mirelo {

using namespace update;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRunningExecutable = "/proc/self/exe";

struct Installation {
  fs::path folder;
};

// Finds the installation folder from the executable's canonical path.
Result<Installation> locate_installation(const UpdateOptions& options, const std::string& program) {
  // The binary is found through /proc/self/exe unless an executable path is given; realpath
  // resolves links, so the folder is the real one.
  auto path = file_ops::realpath(options.executable.value_or(fs::path(kRunningExecutable)));
  if (!path) return error_of(path);
  if (path->filename().native() != program) {
    return fail(fmt::format("Keep the installed executable named {} to use self-update", program));
  }
  fs::path folder = path->parent_path();
  // An empty parent, or a parent equal to the path itself as with root, means there is no folder
  // above the executable.
  if (folder.empty() || folder == *path) return fail("Could not locate this installation");
  return Installation{std::move(folder)};
}

// Whether the lock folder is there (a status query that follows links).
bool lock_folder_exists(const fs::path& install_dir) {
  return file_ops::stat(install_dir / kLockFolderName).has_value();
}

// The rest of the run once the transaction failed with `error`.
Status settle_failed_install(InstallLock& lock, const Plan& plan, const fs::path& staging,
                             const AppError& error) {
  // A rolled-back receipt in staging, or a check that the installation still matches the plan,
  // shows that nothing changed. Only then is the pending record cleared, staging removed and the
  // original error returned. Otherwise staging is kept, and the error names it as holding the
  // backups.
  auto receipt = read_receipt(staging);
  bool clean = (receipt && is_rolled_back(*receipt)) || ensure_installation_unchanged(plan).has_value();
  if (!clean) return std::unexpected(format_backups_retained(error, staging));
  if (auto s = append_journal_record(lock, std::nullopt); !s) return error_of(s);
  (void)file_ops::remove_tree(staging);
  return std::unexpected(error);
}

}  // namespace

// Only equal and greater print anything; the caller goes on to update when the ordering is less.
void print_update_status(std::strong_ordering order, std::string_view current, std::string_view latest) {
  if (order == std::strong_ordering::equal) {
    print_update_line(fmt::format("Mirelo {} is up to date.", current));
  } else if (order == std::strong_ordering::greater) {
    print_update_line(fmt::format(
        "Mirelo {} is newer than the published stable release {}. Keeping this version.", current, latest));
  }
}

Status run_update_with(const UpdateOptions& options) {
  // Declared first so that it is released last, after the staging folder.
  std::optional<InstallLock> lock;
  std::string current = build::kVersion;
  auto members = release_members(kBuildTarget);
  if (!members) return error_of(members);

  std::optional<Installation> installation;
  if (!options.check) {
    // The executable's file name must equal the third release member.
    auto located = locate_installation(options, (*members)[2]);
    if (!located) return error_of(located);
    installation = std::move(*located);
    // A lock folder left from an earlier run is locked and recovered before the version check, so
    // the comparison uses the version recovery reports.
    if (lock_folder_exists(installation->folder)) {
      auto acquired = acquire_install_lock(installation->folder);
      if (!acquired) return error_of(acquired);
      lock.emplace(std::move(*acquired));
      auto recovered = recover_interrupted_update(installation->folder, *lock);
      if (!recovered) return error_of(recovered);
      if (*recovered) current = std::move(**recovered);
    }
  }

  auto http = UpdaterHttp::create();
  if (!http) return error_of(http);
  print_update_line("Checking for a Mirelo update…");
  auto release = fetch_release_feed(*http, options.release_origin);
  if (!release) return error_of(release);
  const std::string& latest = release->version;

  auto current_version = SemVer::parse(current);
  if (!current_version) return std::unexpected(AppError::from(std::move(current_version.error())));
  auto latest_version = parse_stable_version(latest);
  if (!latest_version) return error_of(latest_version);
  std::strong_ordering order = *current_version <=> *latest_version;
  if (order != std::strong_ordering::less) {
    print_update_status(order, current, latest);
    return {};
  }

  auto artifact = fetch_release_manifest(*http, *release, kBuildTarget);
  if (!artifact) return error_of(artifact);
  if (options.check) {
    print_update_line(fmt::format("Mirelo {} is available (installed {}). Run mirelo update to install it.",
                                  latest, current));
    return {};
  }
  // Empty only in check mode, which has already returned above.
  if (!installation) return fail("Could not locate this installation");
  const fs::path& install_dir = installation->folder;

  if (!lock) {
    auto acquired = acquire_install_lock(install_dir);
    if (!acquired) return error_of(acquired);
    lock.emplace(std::move(*acquired));
  }
  // Recovery runs again under the lock; any recovery at this point ends the run with a request to
  // run update again.
  auto recovered = recover_interrupted_update(install_dir, *lock);
  if (!recovered) return error_of(recovered);
  if (*recovered) return fail("Installation recovered while checking. Run mirelo update again.");

  // The installed release members are recorded before staging and passed to build_install_plan as
  // its baseline.
  auto snapshots = baseline_snapshots(install_dir, {members->begin(), members->end()});
  if (!snapshots) return error_of(snapshots);
  Baseline baseline(snapshots->begin(), snapshots->end());

  auto created = create_staging_folder(install_dir);
  if (!created) {
    return std::unexpected(AppError::context(
        "This installation folder is not writable. Reinstall Mirelo in a folder you own.", created.error()));
  }
  StagingFolder staging = std::move(*created);
  const fs::path stage = staging.path();

  print_update_line(fmt::format("Downloading Mirelo {} with Nushell {}…", latest, artifact->runtime.version));
  if (auto s = download_release_archive(*http, options.release_origin, *artifact, stage); !s) return error_of(s);
  if (auto s = unpack_release(stage, *artifact); !s) return error_of(s);

  // The same nonce goes into the plan and into the pending journal record.
  std::string nonce = random_uuid();
  auto plan = build_install_plan(install_dir, stage, nonce, *artifact, baseline, latest);
  if (!plan) return error_of(plan);
  plan->from_version = current;
  // The plan and the new files are written and their folders synced before the pending record is
  // appended, so that record follows a plan that is already on disk.
  if (auto s = write_plan(stage / update::kPlanFileName, *plan); !s) return error_of(s);
  if (auto s = sync_directory(stage / kNewFolderName); !s) return error_of(s);
  if (auto s = sync_directory(install_dir); !s) return error_of(s);

  print_update_line("Verified release. Installing…");
  staging.disarm();
  if (auto s = append_journal_record(*lock, Pending{stage, nonce}); !s) return error_of(s);

  auto applied = apply_update(stage, *plan);
  if (!applied) return settle_failed_install(*lock, *plan, stage, applied.error());
  if (auto s = append_journal_record(*lock, std::nullopt); !s) return error_of(s);
  (void)file_ops::remove_tree(stage);
  print_update_line(fmt::format("Updated Mirelo to {} with Nushell {}. Start mirelo to continue.", latest,
                                artifact->runtime.version));
  return {};
}

Status run_update(bool check) {
  // The normal command: the build's release origin and the running executable.
  return run_update_with({.check = check, .release_origin = build::kReleaseOrigin, .executable = {}});
}

}  // namespace mirelo
