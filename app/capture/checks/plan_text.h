// The small text operations of the day's plan that the plan chat, the
// organizer's agent checks and the plan cancellation share: reading a
// schedule line, a quoted title and a history body's exchange, finding a
// task by a title, and the wording of an assistant message and of a summary
// after lines were held back. Pure; every pattern is compiled once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/capture/run/guard_text.h"
#include "core/store/tasks.h"
#include "shared/base/json.h"

namespace vantu::plan {

// The fixed words of the scheduled daily plan; a history entry holding them
// is the day's plan, whatever its input kind says.
inline constexpr std::string_view kScheduledPlanPrompt = "Plan my day. This is my scheduled daily plan.";
inline constexpr std::string_view kScheduledPlanUserText = "Plan my day.";

// The title of a schedule line ("- 9:00 – 9:30 · Email" gives "Email"): an
// optional bullet, start time, dash, end time, middle dot, title; none for
// any other line.
std::optional<std::string> schedule_line_title(std::string_view line);

// The text between the first and the last quotation mark (' " ‘ ’ “ ”),
// possibly empty; none with fewer than two marks.
std::optional<std::string> quoted_text(std::string_view text);

// The task `text` names, in list order: a folded title equal to the text's
// (also without a trailing bracketed note) at once; else the longest folded
// title of more than 7 characters that the text's folded form begins with
// (the earlier of two as long); none for an empty key.
const store::Task* task_for_title(std::string_view text, std::span<const store::Task> tasks);
// The same over the whole prompt task list.
const pipeline::TaskSummary* task_for_title(std::string_view text, const pipeline::TaskList& tasks);

// `summary` with `withheld` plan lines taken off its leading "Planned N
// tasks" count (a count too large to read is 0), or a bracketed note of the
// agent tasks left out when it has no such count.
std::string adjust_plan_summary(std::string_view summary, std::uint64_t withheld);

// The assistant message of a plan: the reply, then, when any line is not
// blank, a blank line (only after a reply that is not empty) and each
// trimmed line as "- line\n".
std::string assistant_text(std::string_view reply, std::span<const std::string> lines);

// The (user text, assistant text) a transcript-history body adds to the
// day's conversation; none for the plan chat's own turns and the MCP
// server's captures (the scheduled daily plan excepted), an empty
// transcript, or a body with neither reply nor plan lines.
std::optional<std::pair<std::string, std::string>> capture_exchange(const json::Value& body);

}  // namespace vantu::plan
