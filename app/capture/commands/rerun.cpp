/*
 * Sends a stored capture's transcript to the model again and puts the new answer in place of the
 * old one on the same row. The work runs in sections: a read under the store lock, the model call
 * after that lock is released, one transaction that applies the actions and rewrites the row, then
 * the calendar and Slack steps with their results written back. Because the lock is dropped
 * between sections, each store section checks again that the capture belongs to the stamped
 * account, and the commit passes along the values first read so that a row changed meanwhile is
 * refused. A refusal before the commit leaves nothing committed.
 */
#include "app/capture/commands/rerun.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/capture/apply/after_commit.h"
#include "app/capture/apply/calendar_step.h"
#include "app/capture/apply/commit_step.h"
#include "app/capture/apply/slack_step.h"
#include "app/capture/commands/history.h"
#include "app/capture/commands/live_plan.h"
#include "app/capture/commands/organizer.h"
#include "app/capture/commands/run_capture.h"
#include "app/capture/run/capture_checks.h"
#include "app/capture/run/diagnostics.h"
#include "app/model/chat_json.h"
#include "app/model/request_route.h"
#include "app/net/http_client.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/base/scoped_stop_token.h"
#include "app/spellings/capture_spellings.h"
#include "core/actions/apply.h"
#include "core/history/local.h"
#include "core/history/meta.h"
#include "core/language/dictionary_intent_guard.h"
#include "core/language/named_project.h"
#include "core/prompt/context.h"
#include "core/store/captures.h"
#include "core/store/folders.h"
#include "core/store/projects.h"
#include "core/store/tasks.h"
#include "core/store/time.h"
#include "shared/base/unicode.h"

namespace vantu::pipeline {
namespace {

using Refusal = std::unexpected<std::string>;

// What the first store section reads.
struct StoredCapture {
  // Kept as first read: its transcript, undo time and actions are handed back at commit to detect
  // a change in between.
  lib::RerunRow row;
  // Stays false when the capture has no local metadata, so such a capture is treated as not
  // spoken.
  bool spoken = false;
  std::vector<store::Project> projects;
  std::vector<store::Folder> folders;
  // Limited to tasks whose project is in `projects`.
  std::vector<store::Task> tasks;
};

// True only when there is something left to undo. Missing actions or "[]" give false, and so do
// real actions once `undone_at` is set; running again over applied actions would apply a second
// set beside the first.
bool still_applied(const lib::RerunRow& row) {
  return row.actions_json && *row.actions_json != "[]" && !row.undone_at;
}

std::expected<StoredCapture, std::string> read_stored(store::Store& db, const AccountStamp& stamp,
                                                      std::string_view capture_id) {
  // Ownership comes first, so nothing of the capture is read for an account that does not own it.
  if (auto owned = capture_history::guarded_check_original_transcript(process_auth(), stamp, db, capture_id); !owned) {
    return Refusal(std::move(owned.error()));
  }
  StoredCapture stored;
  auto meta = capture_history::read_local_meta(db, capture_id);
  if (!meta) return Refusal(std::move(meta.error()));
  // Missing metadata is not an error; the row query below still decides whether the capture
  // exists.
  if (*meta) {
    if (!(*meta)->undo_capable) return Refusal(std::string(kRerunPassiveHistory));
    stored.spoken = (*meta)->input_kind == "voice";
  }
  auto statement = db.prepare_cached(lib::kRerunQuery);
  if (!statement) {
    return Refusal("couldn't read that from the database: " + store::sqlite_error_message(statement.error()));
  }
  auto row = lib::query_capture_for_rerun(*statement, capture_id);
  if (!row) {
    // No row is an answer for the user; any other failure is reported as a database error.
    if (row.error().is_no_rows()) return Refusal(std::string(kRerunNotFound));
    return Refusal("couldn't read that from the database: " + store::sqlite_error_message(row.error()));
  }
  // Trimmed first, so a transcript of nothing but spaces is refused before a model call is spent
  // on it.
  if (unicode::trim(row->transcript).empty()) return Refusal(std::string(kRerunBlank));
  if (still_applied(*row)) return Refusal(std::string(kRerunStillApplied));
  stored.row = std::move(*row);

  auto projects = store::list_projects_for_ai(db);
  if (!projects) return Refusal(store::sqlite_error_message(projects.error()));
  auto folders = store::list_folders(db);
  if (!folders) return Refusal(store::sqlite_error_message(folders.error()));
  auto tasks = store::list_tasks(db, std::nullopt);
  if (!tasks) return Refusal(store::sqlite_error_message(tasks.error()));
  std::unordered_set<std::string> shown;
  for (const auto& project : *projects) shown.insert(project.id);
  // Drops tasks of projects that the AI list leaves out, so the model is not shown a task whose
  // project it cannot see. With projects A and B listed, a task in C is removed. The set holds its
  // own copies of the ids, so moving the projects out afterwards does no harm.
  std::erase_if(*tasks, [&](const store::Task& t) { return !shown.contains(t.project_id); });
  stored.projects = std::move(*projects);
  stored.folders = std::move(*folders);
  stored.tasks = std::move(*tasks);
  return stored;
}

// The model's answer to the stored transcript, with the context a re-run
// shows: today, the lists, learned spellings for a spoken capture, the
// capabilities and the transcript.
std::expected<prompt::LlmResponse, std::string> ask_again(lib::AppState& state, const AccountStamp& stamp,
                                                          std::string_view capture_id, const StoredCapture& stored) {
  // Both values are copied in one step, so they come from the same state of the settings and no
  // access to the settings is held during the network call.
  auto [model, timezone] =
      state.settings.with([](const settings::Settings& s) { return std::pair(s.llm_model, s.timezone); });
  const std::string now = store::now_local_label(timezone);
  auto route = net::resolve_ai_route_fresh(state, process_auth());
  if (!route) return Refusal(std::move(route.error()));
  auto tagged = tag_capture_id(std::move(*route), capture_id);
  std::vector<prompt_text::PromptSpelling> spellings;
  // Only a spoken capture loads spellings; for a typed one the list stays empty, and both the
  // prompt and the check get that same list.
  if (stored.spoken) {
    auto loaded = spellings::load_for_capture(state, process_auth(), stamp);
    if (!loaded) return Refusal(std::move(loaded.error()));
    spellings = std::move(*loaded);
  }
  std::optional<prompt::FocusProject> focus;
  // Left unset unless the transcript names a project; when it does, the project's open task count
  // goes along.
  if (auto named = named_project::find_named_project(stored.row.transcript, stored.projects, stored.tasks)) {
    focus = prompt::FocusProject{named->name, static_cast<std::uint64_t>(named->open_tasks)};
  }
  if (!state.http) return Refusal(std::string("The network client is not ready."));
  static const std::array<std::string, 1> kCapabilities{"repeats"};
  prompt::PromptInput input{
      .transcript = stored.row.transcript,
      .projects = stored.projects,
      .folders = stored.folders,
      .tasks = stored.tasks,
      .now = now,
      .spellings = spellings,
      .capabilities = kCapabilities,
      .focus = focus,
  };
  auto check = check_rerun_capture(state, process_auth(), stamp, stored.spoken, spellings);
  auto outcome = llm::chat_json(*state.http, tagged, model, input, false, llm::capture_deadline_ms(), check);
  if (!outcome) return Refusal(std::move(outcome.error()));
  return std::move(outcome->response);
}

// Applies the answer in place of the stored one, in one transaction, while
// the row still holds exactly what was read.
std::expected<void, std::string> commit_again(lib::AppState& state, const AccountStamp& stamp,
                                              std::string_view capture_id, const lib::RerunRow& row,
                                              std::vector<store::Action>& actions, std::string_view summary) {
  // The store lock is taken before the commit lock, here and in record_outcome. Reversing the
  // order in one of them could make the two wait for each other.
  auto db = state.store.lock();
  CommitLock commit_lock = lock_commit();
  // Checked again because the account may have changed while the model was answering.
  if (auto owned = capture_history::guarded_check_original_transcript(process_auth(), stamp, *db, capture_id); !owned) {
    return owned;
  }
  // Takes the database's write lock at the start, so no other connection can change the row
  // between the comparison and the commit.
  auto tx = store::begin_immediate(*db);
  if (!tx) return Refusal(store::sqlite_error_message(tx.error()));
  // Runs before the outcome is written, because the same mutable list is then stored in the row
  // and later passed to the follow-up steps.
  if (auto applied = store::apply_actions(*db, actions, store::TaskOrigin::Voice); !applied) {
    return Refusal(store::sqlite_error_message(applied.error()));
  }
  // Kept optional so that a null column stays distinct from an empty string when the row is
  // compared.
  std::optional<std::string_view> undone_at;
  if (row.undone_at) undone_at = *row.undone_at;
  std::optional<std::string_view> actions_json;
  if (row.actions_json) actions_json = *row.actions_json;
  auto written = store::set_capture_outcome(*db, capture_id, row.transcript, undone_at, actions_json, actions, summary);
  if (!written) return Refusal(store::sqlite_error_message(written.error()));
  // No row matched what was read earlier, so the capture was changed or removed meanwhile.
  // Returning here skips the commit, and the actions just applied are not kept.
  if (*written == 0) return Refusal(std::string(kRerunChanged));
  if (auto committed = tx->commit(); !committed) return Refusal(store::sqlite_error_message(committed.error()));
  return {};
}

// Calendar notes come before Slack notes, whatever order they arose in: calendar "a" and "b" with
// Slack "c" give "a; b; c". No notes give an empty string.
std::string join_notes(const store::Applied& applied) {
  std::string joined;
  for (const auto* list : {&applied.calendar_notes, &applied.slack_notes}) {
    for (const auto& note : *list) {
      if (!joined.empty()) joined += "; ";
      joined += note;
    }
  }
  return joined;
}

// The follow-ups' outcomes written back into the row with the final summary.
std::expected<void, std::string> record_outcome(lib::AppState& state, const AccountStamp& stamp,
                                                std::string_view capture_id,
                                                std::span<const store::Action> actions, std::string& summary) {
  // The new actions are already committed by now, so a failed write below is logged and not
  // returned; only the ownership check can make this fail.
  auto db = state.store.lock();
  CommitLock commit_lock = lock_commit();
  if (auto owned = capture_history::guarded_check_original_transcript(process_auth(), stamp, *db, capture_id); !owned) {
    return owned;
  }
  auto log = logging::logger("vantu_lib");
  if (auto stamped = store::set_capture_actions(*db, capture_id, actions); !stamped) {
    log->error("re-run {}: outcome stamp failed: {}", capture_id, store::sqlite_error_message(stamped.error()));
    // Added before the update below, so the stored summary carries the warning too. The caller's
    // string is changed as well, so the user sees it even if that update fails.
    summary += kRerunOutcomeFailed;
  }
  if (auto updated = store::execute(*db, "UPDATE captures SET summary = ?1 WHERE id = ?2", summary, capture_id);
      !updated) {
    log->error("re-run {}: summary update failed: {}", capture_id, store::sqlite_error_message(updated.error()));
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> rerun_capture(const lib::AppHandle& app, std::string_view capture_id) {
  auto& state = app.state();
  // The session is refreshed before the stamp is taken, so the stamp reflects the account as it
  // stands after the refresh.
  net::refresh_ai_session(state, process_auth());
  const AccountStamp stamp = auth_coordinator::take_stamp(process_auth());
  // The lambda limits the store lock to the read. Held any longer, it would block other users of
  // the store for the whole model call.
  auto stored = [&] {
    auto db = state.store.lock();
    // Every task is read: the end does not wait on it.
    store::StoppableRead heed(*db, lib::thread_stop_token());
    return read_stored(*db, stamp, capture_id);
  }();
  if (!stored) return Refusal(std::move(stored.error()));

  auto answer = ask_again(state, stamp, capture_id, *stored);
  if (!answer) return Refusal(std::move(answer.error()));
  const std::string& transcript = stored->row.transcript;
  // Must run before the commit, since it takes dictionary changes the transcript did not ask for
  // out of the answer. When a reply about them is returned, it replaces the model's summary.
  auto removed = dictionary_intent::skip_unrequested_dictionary_changes(transcript, *answer);
  if (auto reply = dictionary_intent::left_alone_reply(transcript, removed)) answer->summary = std::move(*reply);
  // A re-run has no step for approving a rule or answering a question, so either one ends it here,
  // before anything is written.
  if (!answer->rule_proposals.empty()) return Refusal(std::string(kRerunProposesRule));
  if (!answer->clarifications.empty()) {
    std::string questions;
    for (const auto& c : answer->clarifications) {
      // Joins several questions into one message: "Which day?" and "Which list?" become "Which
      // day? / Which list?".
      if (!questions.empty()) questions += " / ";
      questions += c.question;
    }
    return Refusal(std::string(kRerunNeedsClarification) + questions);
  }
  std::string summary = answer->summary ? *answer->summary : std::string(kRerunDefaultSummary);

  auto& actions = answer->actions;
  if (auto committed = commit_again(state, stamp, capture_id, stored->row, actions, summary); !committed) {
    return Refusal(std::move(committed.error()));
  }

  store::Applied follow_ups;
  const FollowUpCheck check{stamp, std::nullopt};
  // Outside effects start only after the commit, so a refused re-run causes none. Each result is
  // stored before the test below; calling the steps inside that condition would skip Slack
  // whenever the calendar step returned true.
  bool calendar = calendar_step(app, actions, follow_ups, check, capture_id);
  calendar_reminder_step(app, actions, follow_ups, check);
  bool slack = slack_step(app, actions, follow_ups, check);
  if (calendar || slack) {
    // Notes go in brackets after the summary: "Done." with notes "a; b" becomes "Done. (a; b)".
    if (auto notes = join_notes(follow_ups); !notes.empty()) summary += " (" + notes + ")";
    if (auto recorded = record_outcome(state, stamp, capture_id, actions, summary); !recorded) {
      return Refusal(std::move(recorded.error()));
    }
  }
  (void)app.emit("store-changed", json::Value::object());
  return summary;
}

}  // namespace vantu::pipeline
