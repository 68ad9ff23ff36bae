// What one organizer run holds while its steps run, and the steps' shape:
// each step reads and changes the run and says whether the run goes on, has
// ended (quietly, or with a card or a question already shown), or failed.
// Internal to the organizer's files.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/records/pending.h"
#include "app/capture/records/previous_turn.h"
#include "app/capture/records/records.h"
#include "app/capture/run/prompt_tasks.h"
#include "app/capture/run/task_views.h"
#include "core/compose/capture_commit.h"
#include "core/language/llm_response.h"
#include "core/store/folders.h"
#include "core/store/projects.h"
#include "shared/prompt_text_context.h"
#include "shared/rule_records.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::pipeline {

struct OrganizerRun {
  const lib::AppHandle& app;
  capture_recovery::Pending payload{};
  // The whole run once more, for a row that asks the model a second time:
  // `organize`, handed in by the run itself so the rows need not know its
  // table. None outside a run.
  std::expected<void, std::string> (*run_again)(capture_recovery::Pending, const lib::AppHandle&) = nullptr;

  // ---- Context ----
  bool reask = false;  // taken out of the payload: this run is a second round
  bool plan_excludes_agents = false;  // the setting, read once per run
  std::string now{};     // the local date-and-time label
  std::vector<store::Project> projects{};
  std::vector<store::Folder> folders{};
  PromptTasks shown{};  // the task window the model sees and the checks compare against
  TaskViews views{};    // the window's views for the answer checks, borrowing from `shown`
  std::uint64_t agents_left_out = 0;
  std::optional<std::vector<std::string>> agenda{};  // today's calendar lines, when the calendar answered
  std::vector<prompt_text::PromptSpelling> spellings{};
  std::optional<PreviousTurn> previous{};

  // ---- The answer ----
  prompt::LlmResponse answer{};
  bool fresh_answer = false;  // from the model in this run, not a held one
  std::uint64_t llm_ms = 0;

  // ---- Settled by the answer checks ----
  std::optional<std::string> reply_language{};  // what questions and notes are phrased in
  bool booking_note_due = false;   // a dated booking came back as one task
  bool reminder_declined = false;  // the user skipped the reminder's question: no missing-reminder notice
  bool agent_reask_due = false;    // every question was about an agent task: a second round follows

  // ---- Rule proposals of this run ----
  std::vector<rules::Rule> awaiting_approval{};
  std::vector<rules::Rule> already_active{};

  // ---- After the commit ----
  std::optional<store::CommittedCapture> committed{};
  std::uint64_t db_ms = 0;
  bool had_calendar_event = false;
  bool had_slack_post = false;
  std::uint64_t withheld_plan_lines = 0;
  std::optional<Withheld> withheld{};  // the plan lines held back for agents
};

// How a step ended: go on with the next row, or the run is over with
// success (superseded, stopped with a card, or finished).
enum class StepEnd { Next, Ended };
using StepResult = std::expected<StepEnd, std::string>;

// ---- The three stops, each built once ----

// Shows `questions` as the "clarify" card (ids as the caller gives them),
// after appending `guard` when there is one; the payload, with them as its
// open clarifications, waits in AppState::awaiting.
StepResult stop_clarify(OrganizerRun& run, std::vector<prompt::Clarification> questions,
                        std::optional<Guard> guard = std::nullopt);
// Shows the "confirm" card for the answer's deletions and keeps the answer as
// the payload's held answer while it waits in AppState::awaiting.
StepResult stop_confirm(OrganizerRun& run);
// Shows the "rule-review" card of the rules this run saved for approval with
// `summary`, `note` as its one pipeline note when given, and empties
// AppState::awaiting. The caller may still hold the commit lock.
StepResult stop_rule_review(OrganizerRun& run, std::string_view summary, std::optional<std::string> note);

// ---- Steps kept in files of their own ----

// Chain row 34: the store lock, currency, the commit lock, the account, then
// the commit transaction.
StepResult commit_step(OrganizerRun& run);
// The outcome record, the timings line, the notes, "store-changed", the
// final card, the previous turn and the guard report.
StepResult finish_step(OrganizerRun& run);

// The "done" / "rule-review" card's payload (keys in their fixed order).
json::Value done_card_payload(const OrganizerRun& run, const json::Value& timings, bool speak, bool reply_now);

}  // namespace vantu::pipeline
