// The two reminder corrections: the organizer sometimes sets a reminder other
// than the one the user spelled out. Both act only on plain, single English
// requests and refuse anything doubtful (negations, standing rules, quotes,
// several reminders or candidate tasks, other changes in the same answer).
//
// A correction changes the answer in place and returns true only when it did;
// a refusal leaves the answer exactly as it was. Neither reports errors.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/language/llm_response.h"

namespace vantu::reminders::correction {

// A task the organizer was shown, as the offset correction needs it.
struct WindowPair {
  std::string_view id;
  std::string_view title;
};

// A task the organizer was shown, as the time completion needs it.
struct WindowTask {
  std::string_view id;
  std::string_view title;
  std::optional<std::string_view> due_date;
  std::optional<std::string_view> due_time;
};

// "5pm", "5:30 p.m.", "seven in the evening", "noon", "17:05" as "HH:MM".
// A one-digit hour without a part of the day ("5:30") and impossible pairs
// ("3 in the evening", "12 in the morning") give none.
std::optional<std::string> normalize_time_phrase(std::string_view text);

// Whether the words after an offset phrase refer to the reminder's task: none
// at all, "it" / "this task", or words that name the title ("for" and words
// found in order for "at"; word for word for every other code).
bool offset_tail_names_task(std::string_view rest, std::string_view code, std::optional<std::string_view> title);

// The offset code the transcript spells out after its one remind-me phrase
// ("remind me 15 minutes before the dentist"), when what follows refers to
// the task with this title.
std::optional<std::string_view> explicit_reminder_offset(std::string_view transcript,
                                                         std::optional<std::string_view> title);

// The clock time of a whole request "remind me about <subject> at <time>" (or
// "at <time> about <subject>") whose subject names exactly one window task,
// that task being `task_id`. The answer may hold nothing else than
// set_reminders and due-date/time updates of that task.
std::optional<std::string> explicit_reminder_time(std::string_view transcript, std::string_view task_id,
                                                  const prompt::LlmResponse& answer,
                                                  std::span<const WindowPair> window);

// Replaces the offset of the answer's single set_reminder with the offset or
// clock time the transcript states, and the summary with "Reminder: {}.".
bool correct_reminder_offset(std::string_view transcript, prompt::LlmResponse& answer,
                             std::span<const WindowPair> window);

// When the user asked for a reminder at a clock time on a task that has a due
// date but no due time, and the single set_reminder already holds that time,
// inserts right before it an update_task giving the task that due time (a
// clock-time reminder counts from the due time), with the summary
// "Reminder: HH:MM.".
bool complete_reminder_time(std::string_view transcript, prompt::LlmResponse& answer,
                            std::span<const WindowTask> window);

}  // namespace vantu::reminders::correction
