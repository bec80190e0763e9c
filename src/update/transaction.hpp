#pragma once

// The install transaction: the plan of what is replaced, its checks, the
// backups, the commit by rename and the roll-back.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "update/transaction_files.hpp"

namespace mirelo::update {

struct Artifact;

// Member file name → the installed file's fingerprint (none: not installed).
using Baseline = std::map<std::string, std::optional<Snapshot>>;

// The fingerprint of each member in the installation folder, in order; the
// first error stops it.
Result<std::vector<std::pair<std::string, std::optional<Snapshot>>>> baseline_snapshots(
    const std::filesystem::path& install_dir, const std::vector<std::string>& members);

// One planned file for `member`, checked against the artifact and the staged
// copy in "new".
Result<PlannedFile> check_staged_members(const std::filesystem::path& staging,
                                         const Artifact& artifact, const Baseline& baseline,
                                         const std::string& member);

Result<Plan> build_install_plan(const std::filesystem::path& install_dir,
                                const std::filesystem::path& staging, const std::string& nonce,
                                const Artifact& artifact, const Baseline& baseline,
                                const std::string& version);

Status validate_transaction(const std::filesystem::path& staging, const Plan& plan,
                            std::string_view expected_nonce);

// Every installed member still has the plan's old fingerprint (absent stays
// absent), else "Installation changed while updating; run mirelo update again".
Status ensure_installation_unchanged(const Plan& plan);

Status apply_update(const std::filesystem::path& staging, const Plan& plan);
Status commit_planned_files(const Plan& plan, const std::filesystem::path& staging);
Status roll_back_update(const std::filesystem::path& staging, const Plan& plan);

bool is_rolled_back(const std::optional<Receipt>& receipt);

// "{}. Backups retained at {}. Run mirelo update to recover."
AppError format_backups_retained(const AppError& error, const std::filesystem::path& staging);

// Whether two paths are equal component by component.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace mirelo::update
