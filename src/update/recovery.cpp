/*
 * Recovers an install that the lock journal still marks pending. It reads the saved plan from the
 * staging folder and refuses a plan for another install directory. If every planned file already
 * has its new fingerprint, it writes the committed phase; otherwise it acts on the saved receipt's
 * phase. It then rereads the receipt to choose the version to report, appends a null journal
 * record, removes the staging folder and prints the result.
 */
#include "update/recovery.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "update/file_ops.hpp"
#include "update/transaction.hpp"
#include "update/transaction_files.hpp"

namespace mirelo::update {

namespace fs = std::filesystem;

namespace {

// Every planned file is installed with its new fingerprint; any error counts
// as a difference.
bool all_files_new(const Plan& plan) {
  for (const PlannedFile& file : plan.files) {
    auto current = fingerprint_file(plan.install_dir / file.filename);
    // A read error, a missing file (empty optional) or any other fingerprint ends the scan with
    // false.
    if (!current || !*current || **current != file.new_file) return false;
  }
  return true;
}

Status finish_by_receipt(const fs::path& staging, const Plan& plan) {
  auto receipt = read_receipt(staging);
  if (!receipt) return error_of(receipt);
  // With no receipt, or one saying the update was rolled back, the files must still match the old
  // release.
  if (!*receipt || (*receipt)->phase == kPhaseRolledBack) return ensure_installation_unchanged(plan);
  const std::string& phase = (*receipt)->phase;
  // A committed receipt requires every planned file to still carry its new fingerprint; any other
  // content fails and leaves the backups in staging.
  if (phase == kPhaseCommitted) {
    for (const PlannedFile& file : plan.files) {
      auto current = fingerprint_file(plan.install_dir / file.filename);
      if (!current) return error_of(current);
      if (*current != file.new_file) {
        return fail(fmt::format("Completed update changed; retained backups need inspection at {}",
                                staging.native()));
      }
    }
    return {};
  }
  if (phase == kPhaseApplying) return roll_back_update(staging, plan);
  return fail(fmt::format("Unknown saved update state; retained backups are at {}", staging.native()));
}

}  // namespace

void print_update_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

Result<std::optional<std::string>> recover_interrupted_update(const fs::path& install_dir,
                                                              InstallLock& lock) {
  if (!lock.pending()) return std::optional<std::string>();
  const Pending pending = *lock.pending();
  const fs::path& staging = pending.stage;

  auto plan = read_plan(staging, pending.nonce);
  if (!plan) return error_of(plan);
  if (!same_components(plan->install_dir, install_dir)) {
    return fail("Saved update belongs to another installation");
  }

  // Files that all already match the new release count as committed, whatever phase the receipt
  // held.
  if (all_files_new(*plan)) {
    if (auto s = write_phase(staging / kReceiptFileName, kPhaseCommitted); !s) {
      return error_of(s);
    }
  } else if (auto s = finish_by_receipt(staging, *plan); !s) {
    return error_of(s);
  }

  auto receipt = read_receipt(staging);
  // A failed or missing receipt read counts as not committed, so the old version is reported.
  bool committed = receipt && *receipt && (*receipt)->phase == kPhaseCommitted;
  std::string version = committed ? plan->version : plan->from_version;

  // The journal is cleared before staging is removed; a failed removal is ignored and does not
  // change the result.
  if (auto s = append_journal_record(lock, std::nullopt); !s) return error_of(s);
  (void)file_ops::remove_tree(staging);
  print_update_line(fmt::format("Recovered the interrupted update. Installed version: {}.", version));
  return std::optional<std::string>(std::move(version));
}

}  // namespace mirelo::update
