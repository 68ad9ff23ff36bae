#include "core/store/captures.h"

#include <utility>

#include "core/store/action_json.h"
#include "shared/base/unicode.h"

namespace vantu::store {
namespace {

template <class T>
json::Value opt(const std::optional<T>& v) {
  return v ? json::Value(*v) : json::Value(nullptr);
}

std::string actions_text(std::span<const Action> actions) {
  std::string out;
  out.reserve(128);
  write_actions_json(out, actions);
  return out;
}

const std::string& select_captures() {
  static const std::string sql = "SELECT " + std::string(CAPTURE_COLUMNS) + " FROM captures c";
  return sql;
}

}  // namespace

json::Value to_json(const Capture& capture) {
  json::Value v = json::Value::object();
  v["id"] = capture.id;
  v["transcript"] = capture.transcript;
  v["clip_text"] = opt(capture.clip_text);
  v["had_image"] = capture.had_image;
  v["had_screenshot"] = capture.had_screenshot;
  v["summary"] = opt(capture.summary);
  v["actions_json"] = opt(capture.actions_json);
  v["answers_json"] = opt(capture.answers_json);
  v["rule_usage_json"] = opt(capture.rule_usage_json);
  v["stt_ms"] = opt(capture.stt_ms);
  v["llm_ms"] = opt(capture.llm_ms);
  v["total_ms"] = opt(capture.total_ms);
  v["created_at"] = capture.created_at;
  v["has_audio"] = capture.has_audio;
  v["audio_bytes"] = capture.audio_bytes;
  v["original_transcript"] = opt(capture.original_transcript);
  v["undone_at"] = opt(capture.undone_at);
  return v;
}

Capture read_capture_row(const Row& r) {
  Capture c;
  c.id = r.text(0);
  c.transcript = r.text(1);
  c.clip_text = r.opt_text(2);
  c.had_image = r.flag(3);
  c.had_screenshot = r.flag(4);
  c.summary = r.opt_text(5);
  c.actions_json = r.opt_text(6);
  c.answers_json = r.opt_text(7);
  c.stt_ms = r.opt_int64(8);
  c.llm_ms = r.opt_int64(9);
  c.total_ms = r.opt_int64(10);
  c.created_at = r.text(11);
  c.audio_bytes = r.int64(12);
  c.has_audio = c.audio_bytes > 0;
  c.original_transcript = r.opt_text(13);
  c.undone_at = r.opt_text(14);
  c.rule_usage_json = r.opt_text(15);
  return c;
}

DbResult<std::optional<Capture>> get_capture(Store& store, std::string_view id) {
  static const std::string sql = select_captures() + " WHERE c.id = ?1";
  return query_optional(store, sql, read_capture_row, id);
}

DbResult<std::vector<Capture>> recent_captures(Store& store, std::int64_t limit) {
  static const std::string sql = select_captures() + " ORDER BY c.created_at DESC LIMIT ?1";
  return query_rows(store, sql, read_capture_row, limit);
}

DbResult<std::vector<Capture>> list_captures_for_owner(Store& store, std::optional<std::string_view> owner_id,
                                                       std::int64_t limit) {
  static const std::string sql = select_captures() +
                                 " LEFT JOIN capture_local_meta m ON m.capture_id = c.id"
                                 " WHERE m.owner_id IS NULL OR m.owner_id = ?1"
                                 " ORDER BY c.created_at DESC LIMIT ?2";
  return query_rows(store, sql, read_capture_row, owner_id, limit);
}

DbResult<std::optional<std::vector<std::uint8_t>>> get_capture_audio(Store& store, std::string_view id) {
  return query_row(
      store, "SELECT audio_wav FROM captures WHERE id = ?1", [](const Row& r) { return r.opt_blob(0); }, id);
}

DbResult<int> drop_capture_audio(Store& store, std::string_view id) {
  return execute(store, "UPDATE captures SET audio_wav = NULL WHERE id = ?1", id);
}

DbResult<int> set_capture_actions(Store& store, std::string_view id, std::span<const Action> actions) {
  return execute(store, "UPDATE captures SET actions_json = ?1 WHERE id = ?2", actions_text(actions), id);
}

DbResult<int> set_capture_outcome(Store& store, std::string_view id, std::string_view transcript,
                                  std::optional<std::string_view> undone_at,
                                  std::optional<std::string_view> actions_json_read, std::span<const Action> actions,
                                  std::optional<std::string_view> summary) {
  return execute(store,
                 "UPDATE captures SET actions_json = ?1, summary = ?2, undone_at = NULL, rule_usage_json = NULL "
                 "WHERE id = ?3 AND transcript = ?4 AND COALESCE(undone_at, '') = COALESCE(?5, '') "
                 "AND actions_json IS ?6",
                 actions_text(actions), summary, id, transcript, undone_at, actions_json_read);
}

DbResult<int> replace_capture_transcript(Store& store, std::string_view id, std::string_view transcript) {
  return execute(store,
                 "UPDATE captures SET original_transcript = COALESCE(original_transcript, transcript), "
                 "transcript = ?2 WHERE id = ?1",
                 id, transcript);
}

DbResult<std::string> insert_unheard_capture(Store& store, std::string_view id, std::span<const std::uint8_t> audio) {
  auto inserted =
      execute(store, "INSERT INTO captures (id, transcript, audio_wav) VALUES (?1, '', ?2)", id, Blob{audio});
  if (!inserted) return std::unexpected(inserted.error());
  return std::string(id);
}

DbResult<int> insert_capture(Store& store, const NewCapture& c) {
  auto stmt = store.prepare_cached(
      "INSERT INTO captures (id, transcript, clip_text, had_image, had_screenshot, summary, stt_ms, llm_ms, db_ms, "
      "total_ms, actions_json, answers_json, audio_wav, rule_usage_json, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, COALESCE(?15, datetime('now')))");
  if (!stmt) return std::unexpected(stmt.error());
  std::optional<Blob> audio;
  if (c.audio_wav) audio = Blob{*c.audio_wav};
  auto bound = stmt->bind_all(c.id, c.transcript, c.clip_text, static_cast<std::int64_t>(c.had_image ? 1 : 0),
                              static_cast<std::int64_t>(c.had_screenshot ? 1 : 0), c.summary, c.stt_ms, c.llm_ms,
                              c.db_ms, c.total_ms, c.actions_json, c.answers_json, audio, c.rule_usage_json,
                              c.created_at);
  if (!bound) return std::unexpected(bound.error());
  return stmt->run();
}

std::optional<std::string> summary_with_notes(std::optional<std::string_view> summary,
                                              std::span<const std::string> notes) {
  std::string joined;
  bool any = false;
  for (const auto& note : notes) {
    std::string_view trimmed = unicode::trim(note);
    if (trimmed.empty()) continue;
    if (any) joined += "; ";
    joined += trimmed;
    any = true;
  }
  if (!any) return summary ? std::optional<std::string>(std::string(*summary)) : std::nullopt;
  if (!summary) return joined;
  return std::string(*summary) + " (" + joined + ")";
}

std::uint64_t count_applied_changes(const Applied& a) {
  std::uint64_t n = a.projects_created.size() + a.tasks_created.size() + a.tasks_deleted.size() +
                    a.folders_created.size() + a.calendar_notes.size() + a.slack_notes.size() +
                    a.research_stale.size() + a.archived.size() + a.unarchived.size() + a.plan_lines.size() +
                    a.todo_notes.size();
  for (std::uint64_t counter : {a.tasks_completed, a.tasks_updated, a.sidebar_updates, a.links_created,
                                a.links_removed, a.estimates_set, a.reminders_set}) {
    n += counter;
  }
  return n;
}

}  // namespace vantu::store
