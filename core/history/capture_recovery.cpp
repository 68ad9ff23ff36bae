#include "core/history/capture_recovery.h"

namespace vantu::capture_recovery {

namespace {

constexpr std::string_view kSave =
    "INSERT INTO capture_recovery(id,owner_id,payload,created_at,audio_wav) SELECT ?1,?2,?3,?4,?5 "
    "WHERE NOT EXISTS(SELECT 1 FROM captures WHERE id=?1) "
    "ON CONFLICT(id) DO UPDATE SET payload=excluded.payload,error=NULL "
    "WHERE capture_recovery.owner_id IS excluded.owner_id";

constexpr std::string_view kReplacePayload =
    "UPDATE capture_recovery SET payload=?1,error=NULL WHERE id=?2 AND owner_id IS ?3 "
    "AND NOT EXISTS(SELECT 1 FROM captures WHERE id=?2)";

constexpr std::string_view kSetError = "UPDATE capture_recovery SET error=? WHERE owner_id IS ? AND id=?";

constexpr std::string_view kGet =
    "SELECT id,payload,error,audio_wav FROM capture_recovery "
    "WHERE owner_id IS ?1 AND (?2 IS NULL OR id=?2) AND NOT EXISTS(SELECT 1 FROM captures WHERE "
    "captures.id=capture_recovery.id) "
    "ORDER BY julianday(created_at) DESC,created_at DESC,id DESC LIMIT 1";

constexpr std::string_view kList =
    "SELECT id,payload,error FROM capture_recovery "
    "WHERE owner_id IS ?1 AND NOT EXISTS(SELECT 1 FROM captures WHERE captures.id=capture_recovery.id) "
    "ORDER BY julianday(created_at) DESC,created_at DESC,id DESC";

constexpr std::string_view kDelete = "DELETE FROM capture_recovery WHERE owner_id IS ? AND id=?";

}  // namespace

std::expected<void, std::string> save_capture(store::Store& store, std::string_view id, Owner owner,
                                              std::string_view payload, std::string_view created_at,
                                              std::optional<std::span<const std::uint8_t>> audio) {
  std::optional<store::Blob> blob;
  if (audio) blob = store::Blob{*audio};
  auto changed = store::execute(store, kSave, id, owner, payload, created_at, blob);
  if (!changed) return std::unexpected(store::sqlite_error_message(changed.error()));
  if (*changed == 0) return std::unexpected(std::string(kAppliedOrForeign));
  return {};
}

std::expected<void, std::string> replace_payload(store::Store& store, std::string_view id, Owner owner,
                                                 std::string_view payload) {
  auto changed = store::execute(store, kReplacePayload, payload, id, owner);
  if (!changed) return std::unexpected(store::sqlite_error_message(changed.error()));
  if (*changed != 1) return std::unexpected(std::string(kDiscardedOrApplied));
  return {};
}

std::expected<bool, std::string> set_error(store::Store& store, Owner owner, std::string_view id,
                                           std::string_view error) {
  auto changed = store::execute(store, kSetError, error, owner, id);
  if (!changed) return std::unexpected(store::sqlite_error_message(changed.error()));
  return *changed == 1;
}

std::expected<std::optional<SavedCapture>, std::string> get_saved_capture(store::Store& store, Owner owner,
                                                                          std::optional<std::string_view> id) {
  auto row = store::query_optional(
      store, kGet,
      [](const store::Row& r) { return SavedCapture{r.text(0), r.text(1), r.opt_text(2), r.opt_blob(3)}; }, owner,
      id);
  if (!row) return std::unexpected(store::sqlite_error_message(row.error()));
  return std::move(*row);
}

std::expected<std::vector<SavedCapture>, std::string> list_saved_captures(store::Store& store, Owner owner) {
  auto rows = store::query_rows(
      store, kList, [](const store::Row& r) { return SavedCapture{r.text(0), r.text(1), r.opt_text(2), {}}; },
      owner);
  if (!rows) return std::unexpected(store::sqlite_error_message(rows.error()));
  return std::move(*rows);
}

std::expected<void, std::string> delete_saved_capture(store::Store& store, Owner owner, std::string_view id) {
  auto r = store::execute(store, kDelete, owner, id);
  if (!r) return std::unexpected(store::sqlite_error_message(r.error()));
  return {};
}

}  // namespace vantu::capture_recovery

namespace vantu::store {

DbResult<std::optional<std::vector<std::uint8_t>>> read_recovery_audio(Store& store, std::string_view id,
                                                                       std::optional<std::string_view> owner) {
  return query_row(
      store, "SELECT audio_wav FROM capture_recovery WHERE id=? AND owner_id IS ?",
      [](const Row& r) { return r.opt_blob(0); }, id, owner);
}

}  // namespace vantu::store
