/*
 * Runs one round's answer through checks that may rewrite it in place, then builds the seed of a
 * second round from the questions it holds afterwards. The dictionary, research and hold-back
 * steps come first. The question guards follow only if the answer still asks nothing, and at most
 * one of them speaks, its question replacing what the answer proposed. Order matters throughout,
 * because a later step reads the answer as the earlier ones left it.
 */
#include "app/replay/guard_pass.h"

#include <fmt/format.h>

#include "app/capture/checks/ambiguous.h"
#include "app/capture/checks/misfiled.h"
#include "app/capture/checks/unnamed.h"
#include "app/capture/run/guard_text.h"
#include "app/capture/run/word_tests.h"
#include "app/replay/report.h"
#include "core/compose/capture_commit.h"
#include "core/history/booking.h"
#include "core/language/dictionary_intent_guard.h"
#include "core/language/unresolved_place_question.h"
#include "core/language/research.h"

namespace vantu::replay {

namespace {

// A question one of the question guards worded, with that guard's name.
struct GuardFired {
  // Used both in the "guard-fired" line and as the first field of the clarification.
  std::string name;
  std::string question;
};

// The question guards in their order; the first finder that reports a case
// words the question. `outcome` receives the unresolved place when that
// guard's finder reaches one.
std::optional<GuardFired> first_question_guard(const GuardPassInput& in,
                                               std::span<const store::Action> dictionary_removed,
                                               std::string_view dictionary_text, GuardPassOutcome& outcome) {
  prompt::LlmResponse& answer = in.answer;
  std::string text = pipeline::join_transcript_and_answers(in.transcript, in.answers);
  // Stays empty when the answer names no language. Otherwise it views the answer's own string,
  // which must not change while a question is being worded.
  std::optional<std::string_view> language;
  if (answer.language) language = *answer.language;
  auto fired = [](std::string_view name, std::string question) -> std::optional<GuardFired> {
    // An empty wording counts as not fired. Since the branches below return this result directly,
    // the later guards are not tried in that case either.
    if (question.empty()) return std::nullopt;
    return GuardFired{std::string(name), std::move(question)};
  };

  // Works from what run_guards already removed, as those changes are no longer in the answer to be
  // found.
  if (!dictionary_removed.empty()) {
    auto question = dictionary_intent::dictionary_question(dictionary_text, dictionary_removed, language);
    return fired("dictionary-intent", question ? question->question : std::string());
  }
  if (auto misfiled = pipeline::find_misfiled_project(text, answer.actions)) {
    return fired("misfiled-project",
                 pipeline::word_misfiled_project_question(misfiled->named, misfiled->filed, language).question);
  }
  std::vector<pipeline::TaskSummary> summaries;
  for (const store::Task& task : in.tasks) summaries.push_back({task.id, task.title, task.project_name});
  pipeline::UnnamedInputs unnamed_in{text, summaries, in.window, in.previous_ids};
  if (auto unnamed = pipeline::find_unnamed_task_actions(unnamed_in, answer.actions); !unnamed.empty()) {
    std::vector<std::string> titles;
    for (const auto& action : unnamed) titles.push_back(action.title);
    std::optional<std::string_view> source;
    // Looks at the transcript alone, not at the joined text with the answers that the finders
    // search.
    if (pipeline::refers_to_pasted_content(in.transcript)) source = "clipboard";
    return fired("unnamed-task", pipeline::word_unnamed_task_reply(titles, unnamed.front().kind, source, language).first);
  }
  if (auto ambiguous = pipeline::find_ambiguous_task_reference(text, answer.actions, summaries)) {
    auto projects = pipeline::options_for_ambiguous_task(ambiguous->title, summaries);
    return fired("ambiguous-task",
                 pipeline::word_ambiguous_task_question(ambiguous->title, projects, language).question);
  }
  if (auto phrase = unresolved_place::unresolved_place_question(answer.actions, answer.research, in.answers)) {
    // Recorded before the question is worded, so the outcome keeps the place even if the wording
    // comes back empty.
    outcome.unresolved_place = *phrase;
    return fired("unresolved-place", unresolved_place::place_question_text(*phrase, text, language));
  }
  return std::nullopt;
}

// The checks of --guards, steps that may print a line and change the answer.
void run_guards(const GuardPassInput& in, std::FILE* err, GuardPassOutcome& outcome) {
  prompt::LlmResponse& answer = in.answer;
  std::vector<store::AnswerPair> pairs;
  for (const auto& [question, reply] : in.answers) pairs.push_back({question, reply});
  std::string dictionary_text = dictionary_intent::transcript_with_answers(in.transcript, pairs);
  // Must precede the question guards: it takes the changes out of the answer, and the returned
  // list is what the first of those guards asks about.
  auto removed = dictionary_intent::skip_unrequested_dictionary_changes(dictionary_text, answer);

  if (auto note = research::unfulfilled_search_note(answer, in.held_research, !in.answers.empty())) {
    fmt::print(err, "guard-fired: research-survives 1\nresearch-survives: {}\n", *note);
    // The slot is emptied once the note is printed, so the same held research is not reported
    // again in a later round.
    in.held_research.reset();
  }
  if (!removed.empty()) fmt::print(err, "guard-fired: dictionary-intent {}\n", removed.size());

  if (auto held = capture_history::take_held_back(answer)) {
    fmt::print(err, "guard-fired: ask-first actions={} rule_proposals={} research={}\n", held->actions,
               held->rule_proposals, held->research.has_value());
    // Research held back now replaces what the slot had. Research left in the answer empties the
    // slot instead, and with neither the slot keeps its earlier request.
    if (held->research) in.held_research = std::move(held->research);
  } else if (answer.research) {
    in.held_research.reset();
  }
  // An answer that already asks something keeps its own questions, and its remaining actions are
  // not cleared.
  if (!answer.clarifications.empty()) return;

  auto fired = first_question_guard(in, removed, dictionary_text, outcome);
  if (!fired) return;
  fmt::print(err, "guard-fired: {} 1\n", fired->name);
  answer.clarifications.push_back(prompt::Clarification{fired->name, fired->question, {}});
  // A question stands alone: actions, rule proposals and research are dropped so that nothing is
  // carried out before the user has replied.
  answer.actions.clear();
  answer.rule_proposals.clear();
  answer.research.reset();
}

}  // namespace

GuardPassOutcome guard_pass(const GuardPassInput& in, std::FILE* err) {
  GuardPassOutcome outcome;
  if (in.guards) run_guards(in, err, outcome);
  // Runs after the guards, so a question one of them added counts as well. Given answers mean this
  // is already a later round, which gets no seed.
  if (in.spoken_answer && in.answers.empty() && !in.answer.clarifications.empty()) {
    RoundTwoSeed seed{response_json(in.answer), {}, *in.spoken_answer};
    for (const prompt::Clarification& c : in.answer.clarifications) {
      // The space goes in only before a second or later question: "Which?" and "When?" give
      // "Which? When?".
      if (!seed.questions.empty()) seed.questions += ' ';
      seed.questions += c.question;
    }
    outcome.round_two = std::move(seed);
  }
  return outcome;
}

}  // namespace vantu::replay
