// Whether every reminder of an organizer answer can really be set once the
// answer's other actions have run: its task identified, its offset
// understood, and the due date and time it counts from present. What is
// missing becomes up to four questions beginning "To set this reminder,";
// a skip answer to them drops the answer.
//
// Pure logic over the answer and the window tasks; no store, clock or thread.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/language/llm_response.h"
#include "shared/base/json.h"

namespace vantu::reminder_readiness {

// A clarification the user answered for this capture: (question text, answer
// text); captures hand them oldest first.
using AnsweredPair = std::pair<std::string, std::string>;

inline constexpr std::string_view kQuestionPrefix = "To set this reminder,";
inline constexpr std::string_view kSkipOption = "Skip this capture";
inline constexpr std::string_view kWaitingSummary = "Waiting for the information needed to set the reminder.";
inline constexpr std::string_view kSkippedSummary = "Reminder left unchanged.";

enum class ReminderReadiness { Ready, Clarify, Skip };

// "ready", "clarify", "skip": the outcome as the capture records it.
std::string_view outcome_name(ReminderReadiness outcome);

// A task the organizer was shown.
struct KnownTaskInput {
  std::string_view id;
  std::string_view title;
  std::optional<std::string_view> due_date;
  std::optional<std::string_view> due_time;
};

// What the check knows of one task, existing or created by the answer.
struct KnownTask {
  std::string title;
  std::optional<std::string> due_date;
  std::optional<std::string> due_time;
};

// Keyed "existing:<id>" and "new:<position of the create_task>".
using KnownTasks = std::map<std::string, KnownTask>;

enum class TargetState { Unresolved, CreatedAfter, Resolved };

struct ReminderTarget {
  std::string key;
  std::optional<std::string> title;
  TargetState state = TargetState::Unresolved;
};

// A create_task of the answer: its trimmed title and its position.
struct CreatedTask {
  std::string title;
  std::size_t position = 0;
};

// Asks for what the answer's reminders still miss, or drops the answer after
// a skip answer. On Ready the answer's reminder offsets are written in the
// form they were judged in (trimmed, lower case, "T" of a date-time upper
// case), so that what passed here is what gets applied.
ReminderReadiness reminder_readiness_guard(prompt::LlmResponse& answer, std::span<const KnownTaskInput> known,
                                           std::span<const AnsweredPair> answered);

// The table of the window tasks; a later task with the same id wins.
KnownTasks describe_existing(std::span<const KnownTaskInput> known);
// Adds the entry of the create_task at `position` (its JSON value form).
void register_new_task(KnownTasks& tasks, const json::Value& create, std::size_t position);
// Applies the update_task at `position` to the entry it targets, if any.
void apply_update(KnownTasks& tasks, const json::Value& update, std::size_t position,
                  std::span<const CreatedTask> created);
// The task an update_task or set_reminder at `position` refers to.
ReminderTarget resolve_target(const json::Value& action, std::size_t position, std::span<const CreatedTask> created);
// "HH:MM" with hours 00-23 and minutes 00-59.
bool is_clock_time(std::optional<std::string_view> text);

}  // namespace vantu::reminder_readiness
