/*
 * Records who made a local capture and copies owned captures into that owner's history.
 * record_local_capture writes the meta row, then stage_capture reads it back, builds a body from
 * the capture and passes it to upsert_local_record, which alone writes the history row. A failure
 * partway leaves the earlier writes in place, so undoing them falls to the caller's transaction.
 */
#include "core/history/local.h"

#include <type_traits>

#include "core/history/body.h"
#include "core/history/outbox.h"
#include "shared/capture_checks.h"

namespace vantu::capture_history {
namespace {

using store::as_text;
using store::sqlite_error_message;

// A negative time becomes none, because the cast would wrap it: -1 would turn into
// 18446744073709551615. Zero is kept as a real duration.
std::optional<std::uint64_t> duration(const std::optional<std::int64_t>& ms) {
  if (!ms || *ms < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*ms);
}

}  // namespace

std::expected<std::optional<CaptureLocalMeta>, std::string> read_local_meta(store::Store& store,
                                                                            std::string_view capture_id) {
  return as_text(store::query_optional(
      store, "SELECT owner_id,platform,input_kind,imported,undo_capable FROM capture_local_meta WHERE capture_id=?",
      [](const store::Row& r) {
        // The column numbers follow the order of the SELECT list, so change both together.
        return CaptureLocalMeta{r.opt_text(0), r.text(1), r.text(2), r.flag(3), r.flag(4)};
      },
      capture_id));
}

std::expected<void, std::string> record_local_capture(store::Store& store, std::string_view capture_id,
                                                      std::optional<std::string_view> owner, std::string_view platform,
                                                      std::string_view input_kind) {
  // imported and undo_capable are not named here, so a new row takes the table's defaults for
  // them.
  auto inserted =
      store::execute(store, "INSERT INTO capture_local_meta(capture_id,owner_id,platform,input_kind) VALUES(?,?,?,?)",
                     capture_id, owner, platform, input_kind);
  if (!inserted) return std::unexpected(sqlite_error_message(inserted.error()));
  // Staging finds the owner through the row just inserted, so the insert has to come first.
  return stage_capture(store, capture_id);
}

std::expected<void, std::string> stage_capture(store::Store& store, std::string_view capture_id) {
  auto meta = read_local_meta(store, capture_id);
  if (!meta) return std::unexpected(meta.error());
  // A missing row and a row without an owner both count as success with nothing written.
  if (!*meta || !(*meta)->owner_id) return {};
  auto capture = as_text(store::get_capture(store, capture_id));
  if (!capture) return std::unexpected(capture.error());
  if (!*capture) return std::unexpected("Capture not found.");
  return upsert_local_record(store, *(*meta)->owner_id, capture_id, body_from_capture(**capture, *meta));
}

captures::Body body_from_capture(const store::Capture& capture, const std::optional<CaptureLocalMeta>& meta) {
  captures::Body body;
  body.transcript = capture.transcript;
  body.original_transcript = capture.original_transcript;
  body.summary = capture.summary;
  body.actions_json = capture.actions_json;
  body.answers_json = capture.answers_json;
  body.rule_usage_json = capture.rule_usage_json;
  body.had_image = capture.had_image;
  body.had_screenshot = capture.had_screenshot;
  body.created_at = canonical_created_at(capture.created_at);
  if (capture.undone_at) body.undone_at = canonical_created_at(*capture.undone_at);
  body.platform = meta ? meta->platform : "unknown";
  body.input_kind = meta ? meta->input_kind : "unknown";
  body.stt_ms = duration(capture.stt_ms);
  body.llm_ms = duration(capture.llm_ms);
  body.total_ms = duration(capture.total_ms);
  return body;
}

std::expected<void, std::string> upsert_local_record(store::Store& store, std::string_view owner, std::string_view id,
                                                     const captures::Body& body) {
  // A bad owner or id is refused outright, since the two form the row's key. A body that fails its
  // check is still stored below, with the reason in sync_error.
  if (owner.empty() || !captures::is_valid_record_id(id)) {
    return std::unexpected("Invalid transcript owner or identity.");
  }
  const std::string text = captures::canonical_text(body);
  auto blocked = blocked_error(store, owner);
  if (!blocked) return std::unexpected(blocked.error());
  std::optional<std::string> sync_error = std::move(*blocked);
  // The block reason wins: the body is not even checked when the owner is blocked.
  if (!sync_error) {
    if (auto checked = captures::validate_body(body); !checked) sync_error = checked.error().message;
  }
  // When the stored body equals the new one, the WHERE skips the whole update, so a synced row
  // with dirty=0 stays synced and keeps its old sync_error, even if a different one was just
  // worked out. The revision is not in the SET list and survives a changed body.
  auto written = store::execute(store,
                                "INSERT INTO capture_history(owner_id,id,body,sync_error) VALUES(?1,?2,?3,?4) "
                                "ON CONFLICT(owner_id,id) DO UPDATE SET body=excluded.body,dirty=1,"
                                "sync_error=excluded.sync_error WHERE capture_history.body != excluded.body",
                                owner, id, text, sync_error);
  if (!written) return std::unexpected(sqlite_error_message(written.error()));
  return {};
}

}  // namespace vantu::capture_history
