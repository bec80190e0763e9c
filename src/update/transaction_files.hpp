#pragma once

// The install transaction's files inside its staging folder ("plan.json" and
// "receipt.json"), the file fingerprint they carry, and the small file helpers
// that the transaction and the recovery share.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/uuid.hpp"
#include "update/json_record.hpp"

namespace mirelo::update {

// The most a fingerprinted file may hold (256 MiB).
inline constexpr std::uint64_t kMaxFingerprintBytes = 268'435'456;
// The transaction's two files in the staging folder.
inline constexpr std::string_view kPlanFileName = "plan.json";
inline constexpr std::string_view kReceiptFileName = "receipt.json";

// The most "plan.json" and "receipt.json" may hold.
inline constexpr std::uint64_t kMaxTransactionFileBytes = 65'536;

inline constexpr std::string_view kPhaseApplying = "applying";
inline constexpr std::string_view kPhaseCommitted = "committed";
inline constexpr std::string_view kPhaseRolledBack = "rolled_back";

// The fingerprint of one file. Two are equal when size, permission bits and
// digest all are.
struct Snapshot {
  std::string sha256;       // 64 lower-case hexadecimal digits
  std::uint64_t bytes = 0;  // size
  std::uint32_t mode = 0;   // permission bits (mode & 0777)
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// One installed file that the install replaces ("new" and "old" in the file).
struct PlannedFile {
  std::string filename;
  Snapshot new_file;
  std::optional<Snapshot> old_file;  // none: the file was not installed
  friend bool operator==(const PlannedFile&, const PlannedFile&) = default;
};

struct Plan {
  std::uint32_t schema_version = 1;
  std::string nonce;
  std::string version;
  std::string from_version;
  std::string target;
  std::filesystem::path install_dir;
  std::vector<PlannedFile> files;
  friend bool operator==(const Plan&, const Plan&) = default;
};

struct Receipt {
  std::string phase;
};

// Atomic writes: a temporary sibling "{stem}.{uuid}.tmp" created new, written,
// synced, renamed over the target, then the folder synced.
Status write_plan(const std::filesystem::path& path, const Plan& plan);
Status write_phase(const std::filesystem::path& path, std::string_view phase);

// The compact texts that the writers put in the files (keys in record order).
void write_snapshot(const Snapshot& snapshot, nlohmann::ordered_json& out);
Result<std::string> plan_text(const Plan& plan);
std::string receipt_text(std::string_view phase);

// Strict record readers (objects or the array form).
Result<Snapshot> read_snapshot(const json::Value& value);
Result<std::optional<Snapshot>> read_optional_snapshot(const json::Value& value);  // null: none
Result<PlannedFile> read_planned_file(const json::Value& value);
Result<Plan> parse_plan(std::string_view text);
Result<Receipt> parse_receipt(std::string_view text);

// Reads "plan.json" of the staging folder and validates the transaction.
Result<Plan> read_plan(const std::filesystem::path& staging, std::string_view expected_nonce);
// Reads "receipt.json" of the staging folder; none when it does not exist.
Result<std::optional<Receipt>> read_receipt(const std::filesystem::path& staging);

// The path's own metadata (no link followed); none when nothing is there;
// "Expected a regular file: {}" for anything but a regular file.
Result<std::optional<struct stat>> stat_regular_file(const std::filesystem::path& path);
// The file's fingerprint; none when nothing is there. The file is opened
// without following a link and must be the one that the metadata described.
Result<std::optional<Snapshot>> fingerprint_file(const std::filesystem::path& path);
// Opens the folder read-only and syncs it.
Status sync_directory(const std::filesystem::path& folder);

// A random version-4 UUID in lower-case hyphenated text.
using mirelo::random_uuid;
// Whether `text` is a UUID in hyphenated form.
bool is_uuid(std::string_view text);


}  // namespace mirelo::update
