/*
 * Drives one capture through a fixed table of steps that share a single OrganizerRun and hand
 * their results on through it. The loop stops at the first step that ends the run or fails, so the
 * table's order is what puts the context before the model call and the checks before the commit. A
 * step that needs the user goes through a stop function, which shows the widget state and, for
 * questions and confirmations, leaves a copy of the payload in the awaiting slot. The outer
 * function saves the payload before the run and afterwards looks in that slot to tell a waiting
 * capture from a landed one.
 */
#include "app/capture/commands/organizer.h"

#include <array>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "app/capture/apply/after_commit.h"
#include "app/capture/apply/calendar_step.h"
#include "app/capture/checks/agent_tasks_steps.h"
#include "app/capture/checks/answer.h"
#include "app/capture/checks/capture_rule_proposals.h"
#include "app/capture/checks/guard_rows.h"
#include "app/capture/checks/unnamed_step.h"
#include "app/capture/commands/process_recording.h"
#include "app/capture/commands/run_capture.h"
#include "app/capture/records/awaiting.h"
#include "app/accounts/captures_savepoint.h"
#include "app/capture/records/recovery_store.h"
#include "app/capture/run/capture_checks.h"
#include "app/capture/run/context_reads.h"
#include "app/capture/run/control.h"
#include "app/capture/run/diagnostics.h"
#include "app/capture/run/run_state.h"
#include "app/capture/run/widget_state.h"
#include "app/model/chat_json.h"
#include "app/model/request_route.h"
#include "app/rules/snapshot_check.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/spellings/capture_spellings.h"
#include "core/prompt/context.h"
#include "core/store/time.h"

namespace vantu::pipeline {
namespace {

// The run's first step, and chain row 6 again: a superseded capture ends
// quietly; a changed account or changed rules fail with their sentence.
StepResult check_current_account_rules(OrganizerRun& run) {
  auto& state = run.app.state();
  // Tested before the account and the rules, so a cancelled capture ends without an error even
  // when those have changed as well.
  if (!is_capture_current(state, run.payload.gen)) return StepEnd::Ended;
  if (auto same = auth_coordinator::check_same_account(process_auth(), run.payload.account); !same) {
    return std::unexpected(std::move(same.error()));
  }
  if (auto rules = rules::ensure_snapshot_unchanged(state, run.payload.rules_snapshot); !rules) {
    return std::unexpected(std::move(rules.error()));
  }
  return StepEnd::Next;
}

// The run's second step: what the model is shown and the checks compare
// against, read once per run.
StepResult read_context(OrganizerRun& run) {
  auto& state = run.app.state();
  auto [timezone, plan_excludes_agents] = state.settings.with(
      [](const settings::Settings& s) { return std::pair(s.timezone, s.plan_excludes_agents); });
  run.now = store::now_local_label(timezone);
  // The exchange clears the flag while reading it, so a payload kept later in this run, for
  // example with a question, does not carry the re-ask into its next round.
  run.reask = std::exchange(run.payload.reask_without_agents, false);
  run.plan_excludes_agents = plan_excludes_agents;
  // A plan leaves agents out when the setting asks for it and the payload does not override it; a
  // re-ask leaves them out for any input kind. With kind "plan", the setting on and include_agents
  // true, the result is false unless this is a re-ask.
  bool exclude_agents =
      (run.payload.input_kind == "plan" && plan_excludes_agents && !run.payload.include_agents) || run.reask;

  auto read = read_context_rows(state, run.now, run.payload.transcript, run.payload.answers, exclude_agents);
  if (!read) return std::unexpected(store::sqlite_error_message(read.error()));
  run.projects = std::move(read->projects);
  run.folders = std::move(read->folders);
  run.shown = std::move(read->shown);
  // Built from run.shown, so it has to come after the move that fills it.
  run.views = make_task_views(run.shown.window);
  run.agents_left_out = run.shown.agents_left_out;
  run.agenda = calendar_agenda(state);
  return StepEnd::Next;
}

std::optional<prompt::FocusProject> focus_of(const OrganizerRun& run) {
  if (!run.shown.named) return std::nullopt;
  return prompt::FocusProject{run.shown.named->name, static_cast<std::uint64_t>(run.shown.named->open_tasks)};
}

// The run's third step: the held answer when the payload carries one (no model
// call), else one JSON-mode request under the capture deadline.
StepResult obtain_answer(OrganizerRun& run) {
  if (run.payload.held_answer) {
    run.answer = std::move(*run.payload.held_answer);
    // Moving the value out leaves the optional engaged. Without the reset, a payload kept later in
    // this run would still seem to hold an answer, and the next round would take the moved-from
    // one instead of asking the model.
    run.payload.held_answer.reset();
    run.llm_ms = 0;
    run.fresh_answer = false;
    return StepEnd::Next;
  }
  auto& state = run.app.state();
  auto model = state.settings.with([](const settings::Settings& s) { return s.llm_model; });
  auto route = net::resolve_ai_route_fresh(state, process_auth());
  if (!route) return std::unexpected(std::move(route.error()));
  auto tagged = tag_capture_id(std::move(*route), run.payload.capture_id);
  // Spellings are loaded for voice input only, and a failure to load them fails the run before any
  // model call.
  if (run.payload.input_kind == "voice") {
    auto spellings = spellings::load_for_capture(state, process_auth(), run.payload.account);
    if (!spellings) return std::unexpected(std::move(spellings.error()));
    run.spellings = std::move(*spellings);
  }
  run.previous = read_previous_turn(state);
  // Resolving the route and loading the spellings can take time. A capture superseded meanwhile
  // must not paint its stage over the newer one's widget.
  if (run.payload.input_kind == "plan" && is_capture_current(state, run.payload.gen)) {
    emit_widget_state(run.app, "processing", json::Value{{"stage", "preparing"}, {"step", "fitting"}});
  }
  if (!state.http) return std::unexpected(std::string("The network client is not ready."));

  static const std::array<std::string, 1> kCapabilities{"repeats"};
  const auto& p = run.payload;
  // The optional texts are views into run.payload and the agenda is a span over run.agenda, so
  // both must stay in place until the model call returns. A text that is present but empty is
  // still passed as present.
  prompt::PromptInput input{
      .transcript = p.transcript,
      .projects = run.projects,
      .folders = run.folders,
      .tasks = run.shown.window,
      .answers = p.answers,
      .now = run.now,
      .spellings = run.spellings,
      .capabilities = kCapabilities,
      .clipboard_text = p.clip_text ? std::optional<std::string_view>(*p.clip_text) : std::nullopt,
      .clipboard_image = p.clip_image_png_b64 ? std::optional<std::string_view>(*p.clip_image_png_b64) : std::nullopt,
      .screenshot = p.screenshot_jpeg_b64 ? std::optional<std::string_view>(*p.screenshot_jpeg_b64) : std::nullopt,
      .code_context = p.code_context ? std::optional<std::string_view>(*p.code_context) : std::nullopt,
      .recent_history = p.github_history ? std::optional<std::string_view>(*p.github_history) : std::nullopt,
      .focus = focus_of(run),
      .calendar = run.agenda ? std::span<const std::string>(*run.agenda) : std::span<const std::string>(),
      .rules = prompt::RulesView{p.rules_snapshot.effective, p.rules_snapshot.rules},
      .previous = std::nullopt,
  };
  if (run.previous) {
    input.previous = prompt::PreviousTurn{run.previous->said, run.previous->replied, run.previous->named_tasks};
  }
  auto check = check_organizer_capture(state, process_auth(), run.payload, run.spellings);
  const lib::AppHandle& app = run.app;
  const capture_recovery::Pending& payload = run.payload;
  // Captures by reference, which holds because the run belongs to organize and outlives the model
  // call below.
  auto observer = [&app, &payload](const net::CompletionRecord& record) {
    capture_recovery::save_diagnostic(app, payload, record);
  };
  auto outcome = llm::chat_json(*state.http, tagged, model, input, p.recovery_retry, llm::capture_deadline_ms(),
                                check, observer);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  run.answer = std::move(outcome->response);
  run.llm_ms = outcome->elapsed_ms;
  run.fresh_answer = true;
  return StepEnd::Next;
}

// Chain row 27: every question the answer still carries is asked here, its
// ids rewritten to their position.
StepResult ask_answer_questions(OrganizerRun& run) {
  if (run.answer.clarifications.empty()) return StepEnd::Next;
  auto questions = run.answer.clarifications;
  // Ids from the model may repeat or be empty; numbering makes them unique, so two questions both
  // called "q1" become "ask-0" and "ask-1".
  for (std::size_t i = 0; i < questions.size(); ++i) questions[i].id = fmt::format("ask-{}", i);
  return stop_clarify(run, std::move(questions));
}

// One row of the run: its number in the check chain (0 for the run's own
// steps around the chain), its name for the log, and the step.
struct RunStep {
  int row;
  std::string_view name;
  // A plain function pointer holds no state of its own, so what one step leaves for a later one
  // goes through the OrganizerRun or the AppState.
  StepResult (*run)(OrganizerRun&);
};

// The run, in order. The check chain's rows sit between the answer and the
// finish in their numbered order; the rows not listed are added in place.
constexpr std::array kRunSteps{
    RunStep{0, "start checks", check_current_account_rules},
    RunStep{0, "context", read_context},
    RunStep{0, "answer", obtain_answer},
    RunStep{1, "capture dates", correct_dates_step},
    RunStep{2, "reply language", reply_language_step},
    RunStep{3, "plan-only re-run", plan_only_step},
    RunStep{4, "unrequested dictionary changes", dictionary_step},
    RunStep{5, "plan mode", plan_mode_step},
    RunStep{6, "re-check", check_current_account_rules},
    RunStep{7, "reminder offset", reminder_offset_step},
    RunStep{8, "missing reminder recovered", recover_reminder_step},
    RunStep{9, "research that never ran", unfulfilled_search_step},
    RunStep{10, "work held back", held_back_step},
    RunStep{11, "answers carried", carry_answers_step},
    RunStep{12, "reminder time", reminder_time_step},
    RunStep{13, "reminder subject", reminder_subject_step},
    RunStep{14, "reminder readiness", reminder_readiness_step},
    RunStep{15, "invented calendar times", invented_time_step},
    RunStep{16, "misfiled project", misfiled_project_step},
    RunStep{17, "unnamed tasks", unnamed_tasks_row},
    RunStep{18, "ambiguous task references", ambiguous_task_step},
    RunStep{19, "unseen tasks", unseen_task_step},
    RunStep{20, "promised search", promised_search_step},
    RunStep{21, "unresolved place", unresolved_place_step},
    RunStep{22, "booking with one task", booking_note_step},
    RunStep{23, "estimate correction", estimate_step},
    RunStep{24, "questions about agent tasks", agent_questions_step},
    RunStep{25, "every question about an agent task", agent_reask_step},
    RunStep{26, "repeat rules nobody can read", repeat_step},
    RunStep{27, "the answer's own questions", ask_answer_questions},
    RunStep{28, "done, not deleted", done_not_deleted_step},
    RunStep{29, "deletions wait for confirmation", confirm_deletions_step},
    RunStep{30, "rule proposals saved for review", save_proposals_row},
    RunStep{31, "current and rules once more", recheck_after_save_row},
    RunStep{32, "missing reminder and rule summaries", rule_summaries_row},
    RunStep{33, "agent slots withheld", withhold_agent_slots_step},
    RunStep{34, "commit", commit_step},
    RunStep{0, "calendar events and reminders", calendar_follow_up_row},
    RunStep{0, "slack posts", slack_follow_up_row},
    RunStep{0, "research", research_follow_up_row},
    RunStep{0, "finish", finish_step},
};

// The slot gets a clone, so later changes to the run's payload do not reach it. Setting it
// replaces whatever capture was waiting there before.
void set_awaiting(lib::AppState& state, const capture_recovery::Pending& payload) {
  state.awaiting.set(std::make_shared<AwaitingCapture>(AwaitingCapture{capture_recovery::clone_pending(payload)}));
}

}  // namespace

// Ends the run with questions for the user. A guard, when given, joins the payload before the
// clone is taken, so it is still there when the answers come back. The result is Ended and not an
// error, so organize reports success.
StepResult stop_clarify(OrganizerRun& run, std::vector<prompt::Clarification> questions, std::optional<Guard> guard) {
  if (guard) run.payload.guards.push_back(std::move(*guard));
  std::uint32_t options = 0;
  // The count covers the options of all the questions together: two questions with 2 and 3 options
  // give 5.
  for (const auto& q : questions) options += static_cast<std::uint32_t>(q.options.size());
  // Stored before the clone is made, so that the waiting copy holds the questions, as does the
  // recovery row that run_organizer saves from it.
  run.payload.clarifications = std::move(questions);
  show_widget_state_window(run.app, options);
  emit_widget_state(run.app, "clarify", json::Value{{"clarifications", list_to_json(run.payload.clarifications)}});
  set_awaiting(run.app.state(), run.payload);
  return StepEnd::Ended;
}

// Ends the run until the user has decided on the deletions. The whole answer goes into
// held_answer, which lets a later round pass obtain_answer without a second model call.
StepResult stop_confirm(OrganizerRun& run) {
  json::Value deletions = deletion_items(run.answer);
  // Needs deletion_items to give no more entries than there are actions, as the subtraction is
  // unsigned. Five actions with two deletions leave 3 others. Both sizes are read before the list
  // is moved into the widget state.
  std::uint64_t others = run.answer.actions.size() - deletions.size();
  show_widget_state_window(run.app, static_cast<std::uint32_t>(deletions.size() + 2));
  emit_widget_state(run.app, "confirm", json::Value{{"deletions", std::move(deletions)}, {"others", others}});
  run.payload.held_answer = run.answer;
  set_awaiting(run.app.state(), run.payload);
  return StepEnd::Ended;
}

// Ends the run on the card of proposed rules. Unlike the other two stops it leaves nothing
// waiting: it empties the awaiting slot, so run_organizer finds no question there and counts a
// current capture as landed.
StepResult stop_rule_review(OrganizerRun& run, std::string_view summary, std::optional<std::string> note) {
  auto& state = run.app.state();
  // The processing mark, the widget and the awaiting slot belong to the newer capture once this
  // one is superseded, so the test comes before any of them is touched.
  if (!is_capture_current(state, run.payload.gen)) return StepEnd::Ended;
  set_processing(state, false);
  show_widget_state_window(run.app, static_cast<std::uint32_t>(run.awaiting_approval.size() + 2));
  json::Value rules = json::Value::array();
  for (const auto& rule : run.awaiting_approval) rules.push_back(rules::rule_to_value(rule));
  json::Value notes = json::Value::array();
  // The card's pipeline_notes is an array either way: empty without a note, one entry with it.
  if (note) notes.push_back(std::move(*note));
  json::Value card = json::Value::object();
  card["owner"] = run.payload.rules_snapshot.owner;
  card["rules"] = std::move(rules);
  card["summary"] = std::string(summary);
  card["applied"] = json::Value{{"pipeline_notes", std::move(notes)}};
  emit_widget_state(run.app, "rule-review", std::move(card));
  state.awaiting.set(nullptr);
  return StepEnd::Ended;
}

std::expected<void, std::string> organize(capture_recovery::Pending payload, const lib::AppHandle& app) {
  // run_again points back at this function, which gives a step the means to start the table over
  // from its first row with a payload of its choosing.
  OrganizerRun run{.app = app, .payload = std::move(payload), .run_again = organize};
  for (const auto& step : kRunSteps) {
    auto ended = step.run(run);
    if (!ended) return std::unexpected(std::move(ended.error()));
    if (*ended == StepEnd::Ended) return {};
  }
  return {};
}

std::expected<void, std::string> run_organizer(capture_recovery::Pending payload, const lib::AppHandle& app) {
  auto& state = app.state();
  if (!is_capture_current(state, payload.gen)) return {};
  if (auto same = auth_coordinator::check_same_account(process_auth(), payload.account); !same) return same;
  // Saved before the run starts, so the words are already in the recovery row if the model call
  // fails or the capture is dropped.
  if (auto saved = capture_recovery::update_payload(app, payload); !saved) return saved;
  // Kept in a local until the function returns, so it outlives the run and the saves that follow
  // it.
  auto mark = capture_recovery::mark_capture_in_flight(state, payload.capture_id, payload.gen);
  // Cloned before the payload is moved into organize, because its id, generation, account and plan
  // day are needed afterwards.
  auto copy = capture_recovery::clone_pending(payload);

  auto outcome = organize(std::move(payload), app);

  // Every round of a capture ends here, so this is where the daily plan's
  // capture counts for its day: once it lands, or ends quietly because the
  // user dropped it meanwhile. A failure or a new question leaves the day open.
  const bool current = is_capture_current(state, copy.gen);
  // Checked again because much can change during a model call. For a superseded capture or a
  // changed account, neither a failure nor a waiting question is written to the recovery row.
  if (!current || !auth_coordinator::check_same_account(process_auth(), copy.account)) {
    if (outcome) lib::mark_daily_plan_done(app, copy.daily_plan_day, current ? "landed" : "dismissed");
    return outcome;
  }
  if (!outcome) {
    // If the failure cannot be recorded, the error from that save is returned in place of the
    // run's own.
    if (auto recorded = capture_recovery::record_failure(app, copy, outcome.error()); !recorded) return recorded;
    return outcome;
  }
  // Success covers both a finished run and one stopped with a question, so the slot decides which
  // it was. Comparing ids keeps a payload left by another capture from being taken for this one,
  // and the clone lets the save happen outside the slot's callback.
  auto waiting = state.awaiting.with([&](const std::shared_ptr<AwaitingCapture>& slot) {
    return slot && slot->payload.capture_id == copy.capture_id
               ? std::optional(capture_recovery::clone_pending(slot->payload))
               : std::nullopt;
  });
  if (!waiting) {
    lib::mark_daily_plan_done(app, copy.daily_plan_day, "landed");
    return outcome;
  }
  // The save made before the run lacks the new questions or the held answer, so the row is written
  // again from the waiting copy.
  if (auto saved = capture_recovery::update_payload(app, *waiting); !saved) return saved;
  return outcome;
}

}  // namespace vantu::pipeline
