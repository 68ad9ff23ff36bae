/*
 * Settles a capture that waits with a held answer, and reads the stored row a re-run needs.
 * Confirming and declining both take the payload out of the shared `awaiting` slot, mark it
 * confirmed and pass it to run_organizer; declining first swaps the answer for one that changes
 * nothing. The slot is emptied before the run, so a second click finds no plan. After a failed
 * run, cancel_plan compares capture generations, so an old capture's error does not replace what a
 * newer one shows.
 */
#include "app/capture/commands/live_plan.h"

#include <memory>
#include <utility>

#include "app/accounts/coordinator.h"
#include "app/capture/commands/live_answers.h"
#include "app/capture/commands/live_control.h"
#include "app/capture/commands/nothing_changed.h"
#include "app/capture/commands/organizer.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/records/outcome_json.h"
#include "app/capture/run/control.h"
#include "app/base/handle.h"

namespace vantu::lib {
namespace {

// Takes the waiting capture out when it holds an answer to confirm; any
// other waiting capture stays where it is.
std::optional<capture_recovery::Pending> take_waiting_plan(AppState& state) {
  // The check and the removal share one `with` call. Split in two, another command could take or
  // replace the capture in between.
  return state.awaiting.with(
      [](std::shared_ptr<pipeline::AwaitingCapture>& slot) -> std::optional<capture_recovery::Pending> {
        if (!slot || !slot->payload.held_answer) return std::nullopt;
        auto taken = std::exchange(slot, nullptr);
        return capture_recovery::clone_pending(taken->payload);
      });
}

}  // namespace

std::expected<void, std::string> confirm_plan(const AppHandle& app) {
  AppState& state = app.state();
  auto payload = take_waiting_plan(state);
  if (!payload) return std::unexpected(std::string(kNoPlanWaiting));
  payload->confirmed = true;
  // Cloned after `confirmed` is set and before the payload is moved away, so a parked retry does
  // not ask for confirmation again.
  auto copy = capture_recovery::clone_pending(*payload);
  show_capture_widget(app);
  pipeline::emit_widget_state(app, "processing", json::Value{{"stage", "organizing"}});
  auto outcome = pipeline::run_organizer(std::move(*payload), app);
  if (outcome) return {};
  // A capture of an account that signed out is not parked: its error alone.
  bool keep = auth_coordinator::check_same_account(process_auth(), copy.account).has_value();
  // Parking stands left of the &&, so it runs whatever `keep` is.
  if (park_after_failed_run(app, std::move(copy), outcome.error()) && !keep) {
    pipeline::emit_widget_state(app, "error", json::Value{{"message", outcome.error()}});
  }
  return {};
}

void cancel_plan(const AppHandle& app) {
  AppState& state = app.state();
  auto payload = take_waiting_plan(state);
  if (!payload) {
    json::Value card = json::Value::object();
    card["summary"] = "Nothing changed.";
    card["applied"] = pipeline::to_json(store::Applied{});
    card["reply_now"] = false;
    pipeline::emit_widget_state(app, "done", std::move(card));
    return;
  }
  payload->confirmed = true;
  payload->held_answer = plan::nothing_changed_answer(*payload->held_answer);
  // Read before the move: the payload is gone once the organizer has it.
  std::uint64_t run_generation = payload->gen;
  auto outcome = pipeline::run_organizer(std::move(*payload), app);
  if (outcome) return;
  std::uint64_t current = state.capture_generation.load();
  (void)park_waiting_capture(state, current, run_generation, true, std::nullopt);
  if (current == run_generation) pipeline::emit_widget_state(app, "error", json::Value{{"message", outcome.error()}});
}

store::DbResult<RerunRow> query_capture_for_rerun(store::Statement& statement, std::string_view capture_id) {
  if (auto bound = statement.bind_all(capture_id); !bound) return std::unexpected(bound.error());
  auto has_row = statement.step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::unexpected(store::no_rows_error());
  // Reading a column can throw, and the catch turns that into the store's own error, so callers
  // handle one kind of failure.
  try {
    auto row = statement.row();
    return RerunRow{row.text(0), row.opt_text(1), row.opt_text(2)};
  } catch (...) {
    return std::unexpected(store::detail::column_error_from_current_exception());
  }
}

}  // namespace vantu::lib
