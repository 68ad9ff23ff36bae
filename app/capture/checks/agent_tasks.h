// Tasks that coding agents made (origin "mcp") kept out of the user's own
// planning: the plan-line and question readings they rest on, the answer
// edits that leave them out, the record of held-back plan lines and the
// offer to plan again with them. Pure: the organizer's rows apply them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/capture/records/pending.h"
#include "app/capture/records/records.h"
#include "app/capture/run/guard_text.h"
#include "core/store/actions.h"
#include "core/language/llm_response.h"
#include "core/store/tasks.h"
#include "shared/base/json.h"

namespace vantu::pipeline {

// A plan-only re-run keeps only its plans and drops the rule proposals and
// research whatever else happens; with actions removed the summary counts
// the plan's schedule lines. The number of actions removed.
std::uint64_t plan_only_outcome(prompt::LlmResponse& answer);

// The questions about agent tasks taken out of `questions`, when the answer
// proposes a plan or asks nothing but the stock estimate question: how many
// went and whether nothing (no action, no question) is left; none when none
// went.
struct DroppedQuestions {
  std::uint64_t dropped = 0;
  bool nothing_left = false;
};
std::optional<DroppedQuestions> drop_agent_task_questions(std::span<const store::Action> actions,
                                                          std::vector<prompt::Clarification>& questions,
                                                          std::span<const store::Task> tasks);
// The same against the whole prompt task list.
std::optional<DroppedQuestions> drop_agent_task_questions(std::span<const store::Action> actions,
                                                          std::vector<prompt::Clarification>& questions,
                                                          const TaskList& tasks);

// The first plan's agent slots taken out, the summary's count fixed and the
// record of what was there; none (nothing changed) without an agent slot.
std::optional<std::pair<std::uint64_t, Withheld>> withhold_agent_plan_lines(std::vector<store::Action>& actions,
                                                                            std::optional<std::string>& summary,
                                                                            std::span<const store::Task> tasks);
std::optional<std::pair<std::uint64_t, Withheld>> withhold_agent_plan_lines(std::vector<store::Action>& actions,
                                                                            std::optional<std::string>& summary,
                                                                            const TaskList& tasks);

// One flag per line: a schedule line naming an agent's task.
std::vector<bool> agent_line_flags(std::span<const std::string> lines, std::span<const store::Task> tasks);
std::vector<bool> agent_line_flags(std::span<const std::string> lines, const TaskList& tasks);

// Open tasks (not "done") made by agents.
std::uint64_t count_open_agent_tasks(std::span<const store::Task> tasks);

// The payload of a second round: marked as one, without the clipboard image
// and the screenshot; all else as given.
capture_recovery::Pending payload_for_reask_without_agents(const capture_recovery::Pending& payload);

// The re-plan offer the done card carries, which the widget sends back to
// plan again with agent tasks: none with a withheld record, no open agent task, or a
// "plan" capture.
std::optional<SpokenReplan> build_spoken_replan(std::string_view input_kind, std::string_view transcript,
                                                std::span<const std::pair<std::string, std::string>> answers,
                                                std::uint64_t open_agent_tasks,
                                                bool withheld_exists);

// The JSON forms, keys in their fixed order.
json::Value serialize_withheld(const Withheld& withheld);
json::Value serialize_spoken_replan(const SpokenReplan& replan);

}  // namespace vantu::pipeline
