// Fuzz target: the JSON record readers. The same text goes to the updater's
// strict reader and its records (release feed, manifest, plan, receipt, lock
// journal line), to the service reply reader and its record accessors, and to
// the session file reader.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/json_text.hpp"
#include "api/records.hpp"
#include "api/session_file.hpp"
#include "update/install_lock.hpp"
#include "update/json_record.hpp"
#include "update/release.hpp"
#include "update/transaction_files.hpp"

namespace {

void service_records(const nlohmann::json& value) {
  namespace api = mirelo::api;
  for (const auto& item : api::array_items(value)) {
    (void)api::json_field_text(item, "id");
    (void)api::json_field_text(item, "text");
    (void)api::event_user_id(item);
    (void)api::conversation_title("7", item);
    (void)api::reaction_summary(item);
  }
  (void)api::collect_ids(api::array_items(value));
  (void)api::json_field_text(value, "capabilities");
  (void)api::compact_json(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace update = mirelo::update;
  if (auto value = update::json::parse(text)) {
    (void)update::json::record_fields(*value, "probe", {{"a"}, {"b", true}}, update::json::UnknownKeys::Skip);
  }
  (void)update::read_feed(text);
  (void)update::read_manifest(text);
  (void)update::parse_plan(text);
  (void)update::parse_receipt(text);
  (void)update::parse_journal_record(text);
  service_records(mirelo::api::parse_json_or_null(text));
  (void)mirelo::api::parse_session(text);
  return 0;
}
