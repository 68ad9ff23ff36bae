/*
 * Builds the dashboard's transcript list and reads the outcome lines out of stored history bodies.
 * display_rows fills a map keyed by id with the account's history rows, then each local capture
 * looks up the history row of its id for the sync state before taking its place. The merged rows
 * are sorted by created_at and cut to the limit, and list_for_display puts an account check on
 * either side of that work. The line readers take one body each and answer with an empty list when
 * a part they need is missing or has another type.
 */
#include "app/capture/records/history_display.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/history/local.h"
#include "core/store/captures.h"
#include "shared/base/unicode.h"
#include "shared/capture_records.h"

namespace vantu::capture_history {

namespace {

// The limit counts history rows before the merge, so a local capture can have a history row that
// this query leaves out.
constexpr std::string_view kHistorySql =
    "SELECT id,body,dirty,sync_error FROM capture_history WHERE owner_id=?1 "
    "ORDER BY json_extract(body,'$.created_at') DESC LIMIT ?2";

struct HistoryItem {
  std::string id;
  std::string body;
  bool dirty = false;
  std::optional<std::string> sync_error;
};

// A missing text becomes JSON null instead of a missing key, which keeps the row's key set fixed.
json::Value opt_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

// The row of a transcript read from the history alone: nothing of it lives
// on this device, so nothing may be done with it here.
std::expected<HistoryRow, std::string> history_row(const HistoryItem& item) {
  // A refused body is an error here, not a skipped row, and display_rows passes it on as the
  // result of the whole list.
  auto body = captures::body_from_json(item.body);
  if (!body) return std::unexpected(std::move(body.error()));
  // The 17 keys of the body come first and the 13 assigned below follow in this order, which makes
  // 30. The tests compare the order as well as the names.
  HistoryRow row = captures::to_json(*body);
  row["id"] = item.id;
  row["clip_text"] = nullptr;
  row["has_audio"] = false;
  row["audio_bytes"] = 0;
  row["origin"] = nullptr;
  row["is_local"] = false;
  for (const char* flag : {"can_undo", "can_edit", "can_rerun", "can_retry_audio", "can_import"}) row[flag] = false;
  // An error outranks dirty: a dirty row with a sync_error shows as error, not pending.
  row["sync_state"] = item.sync_error ? "error" : item.dirty ? "pending" : "received";
  row["sync_error"] = opt_text(item.sync_error);
  return row;
}

bool has_non_blank(std::string_view text) { return !unicode::trim(text).empty(); }

// The sync state of a local capture from the history row of its id read
// in the first step (none when it was not among them).
std::string_view local_sync_state(bool unowned, const HistoryRow* history) {
  if (unowned) return "local_only";
  if (!history) return "synced";
  // at() relies on history_row having set sync_error and sync_state on every row it returns.
  if (!history->at("sync_error").is_null()) return "error";
  if (history->at("sync_state") == "pending") return "pending";
  return "synced";
}

// Being unowned and being the viewer's are separate questions. A capture without an owner belongs
// to the viewer only while signed out; once someone signs in it can be imported, but its edit,
// undo, rerun and audio flags turn false.
std::expected<HistoryRow, std::string> local_row(const store::Capture& capture,
                                                 const std::optional<CaptureLocalMeta>& meta,
                                                 const std::optional<std::string>& viewer, const HistoryRow* history) {
  const bool unowned = !meta || !meta->owner_id;
  const bool viewers = (meta && meta->owner_id && viewer && *meta->owner_id == *viewer) || (unowned && !viewer);
  const bool undo_capable = !meta || meta->undo_capable;
  // This compares the stored text and does not parse it: no text or exactly "[]" means nothing was
  // applied.
  const bool has_actions = capture.actions_json && *capture.actions_json != "[]";
  const bool undone = capture.undone_at.has_value();
  const bool has_audio = viewers && capture.has_audio;

  HistoryRow row = store::to_json(capture);
  captures::Body body = body_from_capture(capture, meta);
  row["has_audio"] = has_audio;
  row["audio_bytes"] = viewers ? capture.audio_bytes : 0;
  // Replaces the stored form "2024-05-01 09:30:00" with the body's "2024-05-01T09:30:00Z". The
  // sort compares bytes, so local and history rows need the same form to interleave by time.
  row["created_at"] = body.created_at;
  row["undone_at"] = opt_text(body.undone_at);
  row["platform"] = meta ? meta->platform : "unknown";
  row["input_kind"] = meta ? meta->input_kind : "unknown";
  row["origin"] = nullptr;
  row["is_local"] = true;
  row["can_undo"] = viewers && undo_capable && has_actions && !undone;
  row["can_edit"] = viewers;
  // A rerun needs words to run on and no actions still in force: either none were applied or they
  // were undone.
  row["can_rerun"] = viewers && undo_capable && has_non_blank(capture.transcript) && (!has_actions || undone);
  row["can_retry_audio"] = has_audio;
  row["can_import"] = unowned;
  row["sync_state"] = local_sync_state(unowned, history);
  row["sync_error"] = history ? history->at("sync_error") : json::Value(nullptr);
  // Set empty even when the history row has values; that row lends its sync state and sync error,
  // not its outcome.
  row["error_message"] = nullptr;
  row["result_lines"] = json::Value::array();
  return row;
}

// Newest first by the text of `created_at` compared as bytes; rows without
// a text follow in their order.
bool newer(const HistoryRow& a, const HistoryRow& b) {
  const json::Value& x = a.at("created_at");
  const json::Value& y = b.at("created_at");
  // Testing a first keeps the order strict: of two rows without a text neither is newer, so the
  // stable sort leaves them as they were.
  if (!x.is_string()) return false;
  if (!y.is_string()) return true;
  return x.get_ref<const std::string&>() > y.get_ref<const std::string&>();
}

}  // namespace

std::expected<std::vector<HistoryRow>, std::string> display_rows(store::Store& store,
                                                                 const std::optional<std::string>& owner,
                                                                 std::uint64_t limit) {
  // Clamped first because a limit above INT64_MAX would turn negative in the cast.
  const auto sql_limit = static_cast<std::int64_t>(std::min<std::uint64_t>(limit, INT64_MAX));
  std::map<std::string, HistoryRow> rows;
  if (owner) {
    auto items = store::query_rows(
        store, kHistorySql,
        [](const store::Row& r) { return HistoryItem{r.text(0), r.text(1), r.int64(2) != 0, r.opt_text(3)}; },
        *owner, sql_limit);
    if (!items) return store::as_failure(items.error());
    for (const HistoryItem& item : *items) {
      auto row = history_row(item);
      if (!row) return std::unexpected(std::move(row.error()));
      rows.insert_or_assign(item.id, std::move(*row));
    }
  }

  std::optional<std::string_view> owner_view;
  if (owner) owner_view = *owner;
  auto captures_read = store::list_captures_for_owner(store, owner_view, sql_limit);
  if (!captures_read) return store::as_failure(captures_read.error());
  for (const store::Capture& capture : *captures_read) {
    auto meta = read_local_meta(store, capture.id);
    if (!meta) return std::unexpected(std::move(meta.error()));
    // Another account's capture is dropped here, and when signed out any owned one is. Captures
    // with no meta row or no owner pass.
    if (*meta && (*meta)->owner_id && (!owner || *(*meta)->owner_id != *owner)) continue;
    auto found = rows.find(capture.id);
    // The pointer leads into the map entry that the assignment below replaces, so the local row
    // must be finished before that assignment.
    auto row = local_row(capture, *meta, owner, found == rows.end() ? nullptr : &found->second);
    if (!row) return std::unexpected(std::move(row.error()));
    rows.insert_or_assign(capture.id, std::move(*row));
  }

  std::vector<HistoryRow> out;
  out.reserve(rows.size());
  // The map hands its rows over in id order, and the stable sort keeps that order among equal
  // times.
  for (auto& [id, row] : rows) out.push_back(std::move(row));
  std::stable_sort(out.begin(), out.end(), newer);
  // Each source can give up to limit rows, so the merge may hold twice as many; cutting after the
  // sort keeps the newest of both.
  if (out.size() > limit) out.resize(limit);
  return out;
}

std::expected<std::vector<HistoryRow>, std::string> list_for_display(AuthCoordinator& auth, store::Store& store,
                                                                     const AccountStamp& stamp, std::uint64_t limit) {
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
  auto rows = display_rows(store, stamp.owner_uid, limit);
  if (!rows) return rows;
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
  return rows;
}

std::vector<std::string> read_plan_lines(const json::Value& body) {
  if (!body.is_object()) return {};
  auto actions_text = body.find("actions_json");
  if (actions_text == body.end() || !actions_text->is_string()) return {};
  // actions_json is JSON held inside a string, so it needs a parse of its own; text that does not
  // parse counts as no plan.
  auto actions = json::parse(actions_text->get_ref<const std::string&>());
  if (!actions || !actions->is_array()) return {};
  for (const json::Value& action : *actions) {
    if (!action.is_object()) continue;
    auto type = action.find("type");
    if (type == action.end() || *type != "propose_plan") continue;
    std::vector<std::string> lines;
    auto listed = action.find("lines");
    // The first plan action decides: without a list of lines the answer is empty, even if a later
    // plan action has one.
    if (listed == action.end() || !listed->is_array()) return {};
    for (const json::Value& line : *listed) {
      if (line.is_string() && has_non_blank(line.get_ref<const std::string&>())) {
        lines.push_back(line.get<std::string>());
      }
    }
    return lines;
  }
  return {};
}

std::vector<std::string> read_result_lines(const json::Value& body) {
  auto plan = read_plan_lines(body);
  // A plan whose lines are all blank comes back empty, so the result lines are used then too.
  if (!plan.empty()) return plan;
  if (!body.is_object()) return {};
  auto listed = body.find("result_lines");
  if (listed == body.end() || !listed->is_array()) return {};
  std::vector<std::string> lines;
  for (const json::Value& line : *listed) {
    if (!line.is_object()) continue;
    auto text = line.find("text");
    // Unlike plan lines, an empty text is kept; only an entry without a text string is dropped.
    if (text != line.end() && text->is_string()) lines.push_back(text->get<std::string>());
  }
  return lines;
}

// With summary " A full day. " and two lines the reply is "A full day. Schedule: 9:00 gym; 10:00
// mail". If one part is empty the other stands alone without the label, and if both are, the reply
// is empty.
pipeline::PreviousTurn plan_previous_turn(std::string_view summary, const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += "; ";
    joined += lines[i];
  }
  std::string trimmed(unicode::trim(summary));
  std::string reply;
  if (trimmed.empty()) {
    reply = joined;
  } else if (joined.empty()) {
    reply = trimmed;
  } else {
    reply = trimmed + " Schedule: " + joined;
  }
  return pipeline::build_previous_turn("Plan my day.", reply, {});
}

std::expected<std::string, std::string> serialize_sync_status(const HistorySyncStatus& status) {
  std::string out;
  out.reserve(128);
  out += json::dump(to_json(status));
  return out;
}

}  // namespace vantu::capture_history
