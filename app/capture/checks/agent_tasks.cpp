/*
 * Edits a model answer in place and reports what was taken out. A plan line or a question is first
 * turned into a title by the plan helpers, the title is looked up in the task list, and the task
 * found is tested for its origin. Where two public overloads differ just in the type of that list,
 * both forward to one template, so a change to the rule there holds for both. The remaining
 * functions build the payload for a second round, the re-plan offer and the JSON forms. Nothing is
 * kept between calls.
 */
#include "app/capture/checks/agent_tasks.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/capture/checks/plan_text.h"

namespace vantu::pipeline {
namespace {

constexpr std::string_view kAgentOrigin = "mcp";
constexpr std::string_view kNoPlan = "No plan came back, and nothing else was changed";

// A null task or a missing origin counts as not an agent's, so the result of a failed title lookup
// can be passed in directly.
bool is_agent_task(const store::Task* task) { return task && task->origin && *task->origin == kAgentOrigin; }
bool is_agent_task(const TaskSummary* task) { return task && task->agent; }

// The options must equal the stock list in wording, number and order. The same four in another
// order make it a different question.
bool is_stock_estimate_question(const prompt::Clarification& q) {
  static const std::vector<std::string> kOptions{"30 minutes", "1 hour", "2 hours", "Half a day"};
  return q.options == kOptions;
}

// A line that yields no title is never an agent line, even when its whole text is an agent task's
// title. The pointer type returned by the lookup picks the matching is_agent_task overload.
template <class Tasks>
bool is_agent_line(std::string_view line, const Tasks& tasks) {
  auto title = plan::schedule_line_title(line);
  return title && is_agent_task(plan::task_for_title(*title, tasks));
}

bool is_plan(const store::Action& a) { return a.is<store::Action::ProposePlan>(); }

}  // namespace

std::uint64_t plan_only_outcome(prompt::LlmResponse& answer) {
  auto removed = static_cast<std::uint64_t>(std::erase_if(answer.actions, [](const auto& a) { return !is_plan(a); }));
  // Cleared before the early return below, so an answer that already held nothing but plans loses
  // these too, while its summary stays as it was.
  answer.rule_proposals.clear();
  answer.research.reset();
  if (removed == 0) return 0;
  if (answer.actions.empty()) {
    answer.summary = std::string(kNoPlan);
  } else {
    // Only plans survive the removal and the list is not empty here, so the first action is a plan
    // and get_if cannot return null. Lines of further plans are not counted.
    const auto& lines = answer.actions.front().get_if<store::Action::ProposePlan>()->lines;
    // Lines without a readable slot are left out of the count: four timed lines and a bare "Lunch"
    // give "Planned 4 tasks", and a single timed line gives "Planned 1 task".
    auto n = std::count_if(lines.begin(), lines.end(),
                           [](const std::string& line) { return plan::schedule_line_title(line).has_value(); });
    answer.summary = fmt::format("Planned {} task{}", n, n == 1 ? "" : "s");
  }
  return removed;
}

namespace {

// Works in two stages: the whole answer must first qualify, then single questions go. Questions
// about the user's own tasks stay, as do those that quote no title.
template <class Tasks>
std::optional<DroppedQuestions> drop_questions(std::span<const store::Action> actions,
                                               std::vector<prompt::Clarification>& questions, const Tasks& tasks) {
  bool proposes = std::any_of(actions.begin(), actions.end(), is_plan);
  // The test for emptiness is needed because all_of is true over an empty range, which would make
  // an answer without questions look like a pure estimate ask.
  bool only_estimates =
      !questions.empty() && std::all_of(questions.begin(), questions.end(), is_stock_estimate_question);
  if (!proposes && !only_estimates) return std::nullopt;
  auto dropped = std::erase_if(questions, [&](const prompt::Clarification& q) {
    auto title = plan::quoted_text(q.question);
    return title && is_agent_task(plan::task_for_title(*title, tasks));
  });
  if (dropped == 0) return std::nullopt;
  // Read after the removal, so it describes what remains. An answer with a plan still has an
  // action, so nothing_left can be true only on the estimate path.
  return DroppedQuestions{static_cast<std::uint64_t>(dropped), actions.empty() && questions.empty()};
}

// The flags keep the order and length of the lines, which lets withhold_lines use one index for
// both.
template <class Tasks>
std::vector<bool> line_flags(std::span<const std::string> lines, const Tasks& tasks) {
  std::vector<bool> flags;
  flags.reserve(lines.size());
  for (const auto& line : lines) flags.push_back(is_agent_line(line, tasks));
  return flags;
}

template <class Tasks>
std::optional<std::pair<std::uint64_t, Withheld>> withhold_lines(std::vector<store::Action>& actions,
                                                                 std::optional<std::string>& summary,
                                                                 const Tasks& tasks) {
  // Only the first plan is edited; a later one in the same answer keeps its lines.
  auto first = std::find_if(actions.begin(), actions.end(), is_plan);
  if (first == actions.end()) return std::nullopt;
  // A reference into the action itself, so the assignment further down changes the answer.
  auto& lines = first->get_if<store::Action::ProposePlan>()->lines;
  auto flags = line_flags(lines, tasks);
  auto count = static_cast<std::uint64_t>(std::count(flags.begin(), flags.end(), true));
  if (count == 0) return std::nullopt;
  // Copies the lines and the summary while they are still whole. It must come before the loop,
  // which moves strings out of the same vector, and before the summary is rewritten.
  Withheld record{.lines = lines, .agent_lines = flags, .summary = summary};
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!flags[i]) kept.push_back(std::move(lines[i]));
  lines = std::move(kept);
  // With two lines held back, "Planned 5 tasks for today" becomes "Planned 3 tasks for today". An
  // absent summary stays absent.
  if (summary) summary = plan::adjust_plan_summary(*summary, count);
  return std::pair(count, std::move(record));
}

}  // namespace

std::optional<DroppedQuestions> drop_agent_task_questions(std::span<const store::Action> actions,
                                                          std::vector<prompt::Clarification>& questions,
                                                          std::span<const store::Task> tasks) {
  return drop_questions(actions, questions, tasks);
}
std::optional<DroppedQuestions> drop_agent_task_questions(std::span<const store::Action> actions,
                                                          std::vector<prompt::Clarification>& questions,
                                                          const TaskList& tasks) {
  return drop_questions(actions, questions, tasks);
}

std::optional<std::pair<std::uint64_t, Withheld>> withhold_agent_plan_lines(std::vector<store::Action>& actions,
                                                                            std::optional<std::string>& summary,
                                                                            std::span<const store::Task> tasks) {
  return withhold_lines(actions, summary, tasks);
}
std::optional<std::pair<std::uint64_t, Withheld>> withhold_agent_plan_lines(std::vector<store::Action>& actions,
                                                                            std::optional<std::string>& summary,
                                                                            const TaskList& tasks) {
  return withhold_lines(actions, summary, tasks);
}

std::vector<bool> agent_line_flags(std::span<const std::string> lines, std::span<const store::Task> tasks) {
  return line_flags(lines, tasks);
}
std::vector<bool> agent_line_flags(std::span<const std::string> lines, const TaskList& tasks) {
  return line_flags(lines, tasks);
}

std::uint64_t count_open_agent_tasks(std::span<const store::Task> tasks) {
  // Any status other than the exact text "done" counts as open.
  return static_cast<std::uint64_t>(std::count_if(
      tasks.begin(), tasks.end(), [](const store::Task& t) { return t.status != "done" && is_agent_task(&t); }));
}

capture_recovery::Pending payload_for_reask_without_agents(const capture_recovery::Pending& payload) {
  // The edits go to a clone, so the caller's payload keeps its images and its flag.
  auto copy = capture_recovery::clone_pending(payload);
  copy.reask_without_agents = true;
  copy.clip_image_png_b64.reset();
  copy.screenshot_jpeg_b64.reset();
  return copy;
}

std::optional<SpokenReplan> build_spoken_replan(std::string_view input_kind, std::string_view transcript,
                                                std::span<const std::pair<std::string, std::string>> answers,
                                                std::uint64_t open_agent_tasks, bool withheld_exists) {
  if (withheld_exists || open_agent_tasks == 0 || input_kind == "plan") return std::nullopt;
  SpokenReplan replan{std::string(transcript), {}, std::string(input_kind)};
  // The question's text goes into the pair's id field, and serialize_spoken_replan reads it back
  // from there.
  for (const auto& [question, answer] : answers) replan.answers.push_back(store::AnswerPair{question, answer});
  return replan;
}

json::Value serialize_withheld(const Withheld& withheld) {
  json::Value lines = json::Value::array();
  for (const auto& line : withheld.lines) lines.push_back(line);
  json::Value flags = json::Value::array();
  for (bool flag : withheld.agent_lines) flags.push_back(flag);
  json::Value out = json::Value::object();
  out["lines"] = std::move(lines);
  out["agent_lines"] = std::move(flags);
  // An absent summary is written as null, so the key is present either way.
  out["summary"] = withheld.summary ? json::Value(*withheld.summary) : json::Value(nullptr);
  return out;
}

json::Value serialize_spoken_replan(const SpokenReplan& replan) {
  json::Value answers = json::Value::array();
  for (const auto& pair_in : replan.answers) {
    // Each answer becomes an array of two strings, question first, such as ["How long?","1 hour"].
    json::Value pair = json::Value::array();
    pair.push_back(pair_in.id);
    pair.push_back(pair_in.answer);
    answers.push_back(std::move(pair));
  }
  json::Value out = json::Value::object();
  out["transcript"] = replan.transcript;
  out["answers"] = std::move(answers);
  out["input_kind"] = replan.input_kind;
  return out;
}

}  // namespace vantu::pipeline
