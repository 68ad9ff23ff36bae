/*
 * Closes a committed run in a fixed order: follow-up outcomes go back to the store, the timings
 * record is appended, the gathered notes join the applied result and "store-changed" is emitted. A
 * superseded capture gets that much too; the widget, the previous turn and the guard report follow
 * only while the capture is current. finish_step drives this, and done_card_payload turns the run
 * into JSON. Notes have to be merged before the card is built, because the card carries the
 * applied result as it stands at that moment.
 */
#include "app/capture/apply/done_card.h"

#include <utility>

#include "app/capture/apply/commit_step.h"
#include "app/capture/apply/timings.h"
#include "app/capture/checks/agent_tasks.h"
#include "app/capture/checks/guard_report.h"
#include "app/accounts/captures_savepoint.h"
#include "app/capture/records/log_target.h"
#include "app/capture/records/outcome_json.h"
#include "app/capture/run/control.h"
#include "app/capture/run/run_state.h"
#include "app/capture/run/widget_state.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "core/store/captures.h"

namespace vantu::pipeline {
namespace {

// First of the finish: the follow-ups' outcomes written back into the capture
// row. Only a changed account stops the run here; a failed write becomes a
// note.
std::expected<void, std::string> write_outcome_record(OrganizerRun& run) {
  // With neither a calendar event nor a Slack post there is no outcome to write back, so no lock
  // is taken.
  if (!run.had_calendar_event && !run.had_slack_post) return {};
  auto& state = run.app.state();
  auto db = state.store.lock();
  CommitLock commit_lock = lock_commit();
  // Compared after both locks are held, so no waiting for a lock comes between this check and the
  // write below.
  if (auto same = auth_coordinator::check_same_account(process_auth(), run.payload.account); !same) {
    commit_lock.reset();
    return same;
  }
  if (auto written = store::set_capture_actions(*db, run.committed->capture_id, run.committed->actions); !written) {
    logging::logger(kPipelineTarget)
        ->error("capture {}: outcome stamp failed: {}", run.committed->capture_id,
                store::sqlite_error_message(written.error()));
    run.payload.notes.emplace_back(kOutcomeRecordFailed);
  }
  return {};
}

}  // namespace

json::Value done_card_payload(const OrganizerRun& run, const json::Value& timings, bool speak, bool reply_now) {
  const auto& applied = run.committed->applied;
  json::Value rules = json::Value::array();
  for (const auto& rule : run.awaiting_approval) rules.push_back(rules::rule_to_value(rule));
  json::Value agent_lines = json::Value::array();
  for (bool flag : agent_line_flags(applied.plan_lines, run.shown.listed)) agent_lines.push_back(flag);
  auto replan = build_spoken_replan(run.payload.input_kind, run.payload.transcript, run.payload.answers,
                                    run.agents_left_out, run.withheld.has_value());

  json::Value card = json::Value::object();
  card["owner"] = run.payload.rules_snapshot.owner;
  card["rules"] = std::move(rules);
  // A missing summary, withheld plan or replan is sent as null, so the card has the same keys in
  // each case.
  card["summary"] = run.answer.summary ? json::Value(*run.answer.summary) : json::Value(nullptr);
  card["applied"] = to_json(applied);
  card["agents_left_out"] = run.withheld_plan_lines + run.agents_left_out;
  card["agent_plan_lines"] = std::move(agent_lines);
  card["agent_plan_withheld"] = run.withheld ? serialize_withheld(*run.withheld) : json::Value(nullptr);
  card["agent_replan"] = replan ? serialize_spoken_replan(*replan) : json::Value(nullptr);
  card["timings"] = timings;
  card["speak"] = speak;
  card["reply_now"] = reply_now;
  return card;
}

StepResult finish_step(OrganizerRun& run) {
  auto& state = run.app.state();
  if (auto recorded = write_outcome_record(run); !recorded) return std::unexpected(std::move(recorded.error()));

  // One record serves both the timings file and the card, so the two show the same figures.
  json::Value timings = timings_record(run.payload, TimingsFigures{.llm_ms = run.llm_ms, .db_ms = run.db_ms});
  append_timings(state.data_dir, timings);

  // Merged after write_outcome_record, which may have just added its own failure note to
  // payload.notes.
  auto& notes = run.committed->applied.pipeline_notes;
  for (const auto& note : run.payload.notes) notes.push_back(note);
  for (const auto& rule : run.already_active) notes.push_back("Rule already active: " + rule.instruction);

  (void)run.app.emit("store-changed", json::Value::object());

  if (!is_capture_current(state, run.payload.gen)) return StepEnd::Ended;

  show_widget_state_window(run.app, 0);
  set_processing(state, false);
  auto [speak, reply_now] = state.settings.with(
      [](const settings::Settings& s) { return std::pair(s.speak_results, s.reply_immediately); });

  std::vector<NamedTaskPair> shown;
  shown.reserve(run.shown.window.size());
  for (const auto& task : run.shown.window) shown.emplace_back(task.id, task.title);
  // The previous turn stores a missing summary as empty text, while the card sends null for it.
  std::string replied = run.answer.summary.value_or("");
  auto named = named_tasks_for_previous_turn(run.committed->actions, shown, replied, run.answer.task_ids);
  remember_previous_turn(state, build_previous_turn(run.payload.transcript, replied, named));

  auto card = done_card_payload(run, timings, speak, reply_now);
  // A single rule awaiting approval is enough to show "rule-review" in place of "done".
  emit_widget_state(run.app, run.awaiting_approval.empty() ? "done" : "rule-review", std::move(card));

  // The exchange hands the guards to the report and leaves the run's own list empty.
  capture_support::spawn_guard_report(run.app, run.payload.capture_id, std::exchange(run.payload.guards, {}));
  state.awaiting.set(nullptr);
  return StepEnd::Ended;
}

}  // namespace vantu::pipeline
