// The unseen-task guard. The model sees only a window of the tasks; when the
// user says "do this" about something copied or on screen and its task is
// outside the window, the model answers with nothing to do, claims the task
// is missing, or offers to create it. Round one searches the whole task list
// for tasks the pasted content names and asks which was meant; in the round
// after that question, re-creating an existing task is refused and answers
// claiming the task is missing are rewritten to name it.
//
// The guard keeps nothing itself: the earlier question's text among the
// capture's answers tells a later round that it was asked.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/capture/run/guard_text.h"
#include "app/capture/run/task_order.h"
#include "core/language/llm_response.h"

namespace vantu::pipeline {

// What the capture pasted: its clipboard text, and whether a clipboard image
// or a screenshot came with it (the model's summary then says what it saw).
struct PastedContext {
  std::optional<std::string_view> clip_text;
  bool image = false;
};

// Whether an earlier answer replies to this guard's question, in any language.
bool unseen_question_asked(std::span<const AnswerPair> answers);

// The clipboard text and, with an image, the summary, each trimmed and
// joined by one space.
std::string pasted_context_text(const PastedContext& pasted, std::optional<std::string_view> summary);

// The (at most 3) tasks whose titles the text names (loosely matched words),
// the best title_match_score first, ties in list order.
std::vector<TaskSummary> search_tasks_named_in(std::string_view text, const TaskList& tasks);

// The sum over the title's distinct significant keys that some word of the
// text matches loosely of 1 / the key's title frequency (missing or 0: 1).
using KeyFrequencies = std::unordered_map<std::string, std::size_t>;
double title_match_score(std::string_view text, std::string_view title, const KeyFrequencies& frequencies);

// The sentences of a text, each ending after ".", "!" or "?" followed by
// white space or the end; trimmed, empty ones dropped.
std::vector<std::string_view> split_sentences(std::string_view text);

// Whether the sentence says a task does not exist ("I couldn't find that
// task", "there is no such task").
bool claims_task_missing(std::string_view sentence);

// "I could not see that task ... all {searched} of your tasks ..." with one
// "Title (Project)" option per candidate, then the skip answer.
GuardQuestion unseen_question(std::span<const TaskSummary> candidates, std::size_t searched,
                              guard_phrases::Language language);

// Round one: the question (id "unseen-task") when the answer does nothing and
// asks nothing, the heard text speaks of pasted content without naming a
// stored task itself, and the pasted content names some; none otherwise and
// in any round after the question.
std::optional<prompt::Clarification> word_unseen_task_question(std::string_view heard, const PastedContext& pasted,
                                                               std::span<const AnswerPair> answers,
                                                               const prompt::LlmResponse& answer,
                                                               const TaskList& tasks,
                                                               guard_phrases::Language language);

// Round two, part one: removes the create_task actions whose titles name an
// existing task, puts "Left 'T' alone: it already exists." before the summary
// (or makes it the summary when nothing is left) and returns those titles.
// Nothing changes before the question was asked.
std::vector<std::string> word_note_left_alone(std::span<const AnswerPair> answers, prompt::LlmResponse& answer,
                                              const TaskList& tasks, guard_phrases::Language language);

// Round two, part two: the answer's questions that offer to create a stored
// task ("chip") or claim a task is missing ("question") become the unseen
// question over those tasks, and a summary claiming a task is missing is
// rewritten to say it is in the list ("summary"). Returns the kinds in the
// order made; nothing changes before the question was asked.
std::vector<std::string> word_unseen_round_two(std::span<const AnswerPair> answers, const PastedContext& pasted,
                                               prompt::LlmResponse& answer, const TaskList& tasks,
                                               guard_phrases::Language language);

}  // namespace vantu::pipeline
