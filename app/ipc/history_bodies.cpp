/*
 * Connects the transcript history's commands to the capture code and shapes the results as JSON
 * for the page. Each body makes one call with the app handle and passes a failure on as its error;
 * simple results go through to_outcome, while records, lists and optional values are converted
 * here. Retrying the sync and deleting a transcript are handed to the blocking pool, and the other
 * bodies call straight through.
 */
#include "app/ipc/history_bodies.h"

#include <utility>

#include "app/capture/commands/history.h"
#include "app/capture/commands/history_audio.h"
#include "app/capture/commands/recovery.h"
#include "app/ipc/outcome.h"
#include "app/base/handle.h"

namespace vantu::ipc {

namespace {

// Shared by the status command and the sync retry, so the page gets the same record from both.
Outcome status_json(const std::expected<capture_history::HistorySyncStatus, std::string>& status) {
  if (!status) return std::unexpected(status.error());
  return capture_history::to_json(*status);
}

}  // namespace

Outcome list_captures(const CallContext& ctx, std::optional<std::int64_t> limit) {
  auto rows = capture_history::list_captures(*ctx.app, limit);
  if (!rows) return std::unexpected(std::move(rows.error()));
  json::Value out = json::Value::array();
  // The rows go in as they are, with no to_json step, and are moved to spare a copy. An empty
  // history gives an empty array, not null.
  for (auto& row : *rows) out.push_back(std::move(row));
  return out;
}

Outcome capture_history_status(const CallContext& ctx) {
  return status_json(capture_history::capture_history_status(*ctx.app));
}

Outcome retry_capture_history_sync(const CallContext& ctx) {
  const lib::AppHandle& app = *ctx.app;
  // run returns the closure's own result, so the work is over before this body returns. Capturing
  // app by reference depends on that.
  return status_json(app.runtime().blocking.run([&app] { return capture_history::retry_capture_history_sync(app); }));
}

Outcome delete_capture(const CallContext& ctx, std::string capture_id) {
  const lib::AppHandle& app = *ctx.app;
  // capture_id is this body's own parameter and is captured by reference, which holds only because
  // run waits for the closure.
  return to_outcome(
      app.runtime().blocking.run([&app, &capture_id] { return capture_history::delete_capture(app, capture_id); }));
}

Outcome undo_capture(const CallContext& ctx, std::string capture_id) {
  auto counts = lib::undo_capture(*ctx.app, capture_id);
  if (!counts) return std::unexpected(std::move(counts.error()));
  return store::to_json(*counts);
}

Outcome retry_capture_transcript(const CallContext& ctx, std::string capture_id) {
  return to_outcome(lib::retry_capture_transcript(*ctx.app, capture_id));
}

Outcome edit_capture_transcript(const CallContext& ctx, std::string capture_id, std::string text) {
  return to_outcome(lib::edit_capture_transcript(*ctx.app, capture_id, text));
}

Outcome get_capture_audio(const CallContext& ctx, std::string capture_id) {
  auto audio = capture_history::get_capture_audio(*ctx.app, capture_id);
  if (!audio) return std::unexpected(std::move(audio.error()));
  // There are two levels to unwrap: the outer one says whether the call failed, the inner one
  // whether a recording exists. A missing recording is a success with null, so this test must come
  // before the double dereference below.
  if (!*audio) return json::Value(nullptr);
  return json::Value(std::move(**audio));
}

Outcome delete_capture_audio(const CallContext& ctx, std::string capture_id) {
  return to_outcome(capture_history::delete_capture_audio(*ctx.app, capture_id));
}

Outcome export_capture_audio(const CallContext& ctx, std::string capture_id, std::string path) {
  // The calling window goes along because the path has to be one that the save dialog gave to that
  // page.
  return to_outcome(capture_history::export_capture_audio(*ctx.app, ctx.window, capture_id, path));
}

Outcome audio_retention_stats(const CallContext& ctx) {
  auto usage = capture_history::audio_retention_stats(*ctx.app);
  if (!usage) return std::unexpected(std::move(usage.error()));
  json::Value out = json::Value::object();
  // The page's names differ from the fields: total_bytes becomes "bytes" and count becomes
  // "captures". Renaming a key here changes what the page reads.
  out["bytes"] = usage->total_bytes;
  out["captures"] = usage->count;
  return out;
}

Outcome delete_all_capture_audio(const CallContext& ctx) {
  return to_outcome(capture_history::delete_all_capture_audio(*ctx.app));
}

Outcome get_pending_capture_recovery(const CallContext& ctx) {
  auto offered = capture_recovery::get_pending_capture_recovery(*ctx.app);
  if (!offered) return std::unexpected(std::move(offered.error()));
  // Nothing to offer is an ordinary answer, null, and is kept apart from the failure above.
  if (!*offered) return json::Value(nullptr);
  return capture_recovery::to_json(**offered);
}

Outcome list_pending_capture_recoveries(const CallContext& ctx) {
  auto offered = capture_recovery::list_pending_capture_recoveries(*ctx.app);
  if (!offered) return std::unexpected(std::move(offered.error()));
  json::Value out = json::Value::array();
  // Uses the same conversion as the single offer, so an entry looks alike in both commands; with
  // nothing to offer the array is empty.
  for (const auto& one : *offered) out.push_back(capture_recovery::to_json(one));
  return out;
}

Outcome discard_pending_capture(const CallContext& ctx, std::string capture_id) {
  return to_outcome(capture_recovery::discard_pending_capture(*ctx.app, capture_id));
}

Outcome retry_pending_capture(const CallContext& ctx, std::string capture_id) {
  return to_outcome(lib::retry_pending_capture(*ctx.app, capture_id));
}

}  // namespace vantu::ipc
