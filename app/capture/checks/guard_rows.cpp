/*
 * Checks the model's answer in an OrganizerRun and either lets the chain go on or ends the round
 * with one question to the user. The steps gather what the user said, the tasks listed to the
 * model and the reply language, and leave detection and wording to the functions they call. A step
 * that asks hands its Guard to stop_clarify; one that corrects pushes the Guard onto
 * run.payload.guards itself and returns Next. Corrections change run.answer in place, so the steps
 * after it work on the corrected answer.
 */
#include "app/capture/checks/guard_rows.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app/capture/checks/ambiguous.h"
#include "app/capture/checks/misfiled.h"
#include "app/capture/checks/unseen.h"
#include "app/capture/records/log_target.h"
#include "app/capture/run/task_order.h"
#include "app/base/logging.h"
#include "core/language/unresolved_place_question.h"
#include "core/prompt/phrasing.h"
#include "shared/base/unicode.h"

namespace vantu::pipeline {
namespace {

// The language guard sentences are phrased in: the answer's, else the
// capture's.
std::optional<std::string> guard_reply_language(const OrganizerRun& run) {
  const std::optional<std::string_view> fallback =
      run.payload.language ? std::optional<std::string_view>(*run.payload.language) : std::nullopt;
  return guard_phrases::reply_language(run.answer.language, fallback);
}

guard_phrases::Language phrase_language(const std::optional<std::string>& code) {
  return code ? guard_phrases::Language(*code) : std::nullopt;
}

// Replies to earlier questions count as the user's words, so "The one in Work" can settle a
// capture that said just "tick off call mum".
std::string guard_heard_text(const OrganizerRun& run) {
  return join_transcript_and_answers(run.payload.transcript, run.payload.answers);
}

// The stretch from row 16 to row 21 runs only while the answer asks nothing,
// but for the unseen-task row's round after its question.
bool answer_asks_itself(const OrganizerRun& run) { return !run.answer.clarifications.empty(); }

// is_own is given the question's text, the first of the pair, not the reply. Any earlier round
// counts, whatever the user replied.
bool answered_own_question(const OrganizerRun& run, bool (*is_own)(std::string_view)) {
  return std::ranges::any_of(run.payload.answers, [&](const AnswerPair& pair) { return is_own(pair.first); });
}

// The text is a view into run.payload, so the result must not outlive the run. For images just
// their presence is passed on.
PastedContext pasted_of(const OrganizerRun& run) {
  const auto& p = run.payload;
  return PastedContext{p.clip_text ? std::optional<std::string_view>(*p.clip_text) : std::nullopt,
                       p.clip_image_png_b64.has_value() || p.screenshot_jpeg_b64.has_value()};
}

void log_guard(std::string_view line) { logging::logger(kPipelineTarget)->info("{}", line); }

// The Guard keeps the old summary as its before text and the question as its after text. It must
// be built first, because the next statement moves the question out.
StepResult ask_guard_question(OrganizerRun& run, std::string_view id, GuardQuestion worded, std::string_view guard) {
  Guard record = new_guard(guard, run.answer.summary, worded.question);
  std::vector<prompt::Clarification> questions{
      prompt::Clarification{std::string(id), std::move(worded.question), std::move(worded.options)}};
  return stop_clarify(run, std::move(questions), std::move(record));
}

// The note first, then the old summary.
void put_note_first(prompt::LlmResponse& answer, std::string note) {
  const std::array<std::optional<std::string>, 2> parts{std::move(note), answer.summary};
  answer.summary = prompt::join_words(parts);
}

}  // namespace

// There is no test for an earlier round here: the user's reply reaches find_misfiled_project as
// part of the heard text.
StepResult misfiled_project_step(OrganizerRun& run) {
  if (answer_asks_itself(run)) return StepEnd::Next;
  auto found = find_misfiled_project(guard_heard_text(run), run.answer.actions);
  if (!found) return StepEnd::Next;
  log_guard("project: the user named one project, the model filed under another - asking");
  const auto language = guard_reply_language(run);
  return ask_guard_question(run, "unnamed-project", word_misfiled_project_question(found->named, found->filed, phrase_language(language)),
             "misfiled_project");
}

StepResult ambiguous_task_step(OrganizerRun& run) {
  if (answer_asks_itself(run)) return StepEnd::Next;
  const std::string heard = guard_heard_text(run);
  const auto& tasks = run.shown.listed;
  const auto language = guard_reply_language(run);
  // The question contains the title and its projects, so its whole text differs from capture to
  // capture and just its opening can be matched. The lambda captures nothing, which lets it
  // convert to the function pointer that answered_own_question takes.
  auto is_own = [](std::string_view q) { return guard_phrases::starts_with_prefix(q, "ambiguous_prefix"); };
  if (answered_own_question(run, is_own)) {
    // Gives the titles of the actions that the user's words and replies still do not pin. With h1
    // in Home, h2 in Work and the reply "The one in Work", the action on h1 is left out and its
    // title comes back.
    std::vector<std::string> titles = select_named_task_actions(heard, run.answer.actions, tasks);
    if (!titles.empty()) {
      run.payload.guards.push_back(new_guard("drop_ambiguous", std::nullopt, join_lines(titles)));
      log_guard(fmt::format("task: leaving {} task(s) alone - which one was never said", titles.size()));
      put_note_first(run.answer, word_names_note(phrase_language(language), "note_left_alone_ambiguous", titles));
    }
    // Goes on even when nothing had to be left alone, so the question is not put a second time.
    return StepEnd::Next;
  }
  auto found = find_ambiguous_task_reference(heard, run.answer.actions, tasks);
  if (!found) return StepEnd::Next;
  // One entry per project to choose from; a title found in Home and Work is logged as "2
  // projects".
  std::vector<std::string> projects = options_for_ambiguous_task(found->title, tasks);
  log_guard(fmt::format("task: one title in {} projects and nothing said picks one - asking", projects.size()));
  return ask_guard_question(run, "ambiguous-task", word_ambiguous_task_question(found->title, projects, phrase_language(language)),
             "ambiguous_task");
}

StepResult unseen_task_step(OrganizerRun& run) {
  // Not skipped when the answer asks something: the round after this guard's
  // question must still keep the model's own "create it" offers from making
  // a task the user already has. Its first-round question asks only of an
  // answer that asks nothing.
  const auto& tasks = run.shown.listed;
  const auto language = guard_reply_language(run);
  const PastedContext pasted = pasted_of(run);
  auto question =
      word_unseen_task_question(guard_heard_text(run), pasted, run.payload.answers, run.answer, tasks, phrase_language(language));
  if (question) {
    // The last option is "Skip", so one less than the options is the number of tasks offered.
    log_guard(fmt::format("task: not in the window, named in pasted context - asking ({})", question->options.size() - 1));
    // Copies the question's text before *question is moved into the list on the next line.
    Guard record = new_guard("unseen_task", run.answer.summary, question->question);
    return stop_clarify(run, {std::move(*question)}, std::move(record));
  }
  // Runs before the rewriting below, which therefore reads the answer after repeated tasks have
  // been dealt with. Both can act in the same round, each leaving its own Guard.
  std::vector<std::string> titles = word_note_left_alone(run.payload.answers, run.answer, tasks, phrase_language(language));
  if (!titles.empty()) {
    log_guard(fmt::format("task: not creating {} task(s) that already exist - asked about it last round", titles.size()));
    run.payload.guards.push_back(new_guard("unseen_round_two", std::nullopt, join_lines(titles)));
  }
  // Each entry names a part of the answer that was rewritten, such as "summary" or "chip".
  std::vector<std::string> kinds =
      word_unseen_round_two(run.payload.answers, pasted, run.answer, tasks, phrase_language(language));
  if (!kinds.empty()) {
    std::string listed;
    // The first entry opens with a quote and later ones with a comma too, so summary and chip are
    // logged as ["summary", "chip"].
    for (const std::string& kind : kinds) listed += (listed.empty() ? "\"" : ", \"") + kind + "\"";
    log_guard(fmt::format("task: rewrote [{}] - it claimed a task was missing that the store has", listed));
    // Reads the summary after the rewriting. It is the text recorded even when just an option was
    // changed.
    run.payload.guards.push_back(new_guard("honest_round_two", std::nullopt, run.answer.summary));
  }
  return StepEnd::Next;
}

StepResult promised_search_step(OrganizerRun& run) {
  if (answer_asks_itself(run)) return StepEnd::Next;
  // One reply is enough, even if the new answer still lists open needs; otherwise the user could
  // be asked the same thing round after round.
  if (answered_own_question(run, prompt::is_promised_search_question)) return StepEnd::Next;
  const auto language = guard_reply_language(run);
  auto question = prompt::promised_search_question(run.answer.research, run.answer.clarifications,
                                                   phrase_language(language));
  if (!question) return StepEnd::Next;
  log_guard(fmt::format("research: {} need(s) and nobody was asked - asking",
                  run.answer.research ? run.answer.research->needs.size() : 0));
  Guard record = new_guard("promised_search", run.answer.summary, question->question);
  return stop_clarify(run, {std::move(*question)}, std::move(record));
}

StepResult unresolved_place_step(OrganizerRun& run) {
  if (answer_asks_itself(run)) return StepEnd::Next;
  if (answered_own_question(run, unresolved_place::is_place_question)) return StepEnd::Next;
  // The phrase comes from the answer's actions and research, so it need not be something the user
  // said.
  auto phrase = unresolved_place::unresolved_place_question(run.answer.actions, run.answer.research,
                                                            run.payload.answers);
  if (!phrase) return StepEnd::Next;
  // Logs the length and not the words: "near my office" appears as 14, counted in characters and
  // not bytes.
  log_guard(fmt::format("place: a {}-character phrase names nowhere a searcher could go - asking",
                  unicode::char_count(*phrase)));
  const auto language = guard_reply_language(run);
  // The heard text decides whether the phrase is quoted: "You said ..." appears when the user's
  // words contain it, and a plain question is asked otherwise.
  std::string question = unresolved_place::place_question_text(*phrase, guard_heard_text(run), phrase_language(language));
  // Must come before the return, which moves the question's text away.
  Guard record = new_guard("unresolved_place", run.answer.summary, question);
  return stop_clarify(run, {prompt::Clarification{"unresolved-place", std::move(question), {}}}, std::move(record));
}

}  // namespace vantu::pipeline
