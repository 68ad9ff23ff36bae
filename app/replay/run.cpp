/*
 * Takes each item through prompt, model call and checks, in a loop that can start another round,
 * and prints the result. run sets up what the items share; run_item keeps an ItemState across
 * rounds and builds a new RoundTasks for each. The order within a round matters: the model call,
 * the dropping of agent-task questions, guard_pass, final_checks, then the report. The steps
 * change the same answer in place, and final_checks notes its effects in Checks, which evaluation
 * turns into the record. A failure sets a flag shared by all items and leaves the later ones to
 * run.
 */
#include "app/replay/run.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "app/capture/checks/agent_tasks.h"
#include "app/capture/checks/rule_proposals.h"
#include "app/capture/checks/unseen.h"
#include "app/capture/run/guard_text.h"
#include "app/capture/run/task_order.h"
#include "app/capture/run/task_views.h"
#include "app/model/chat_json.h"
#include "app/model/request_route.h"
#include "app/net/http_client.h"
#include "app/replay/guard_pass.h"
#include "app/replay/report.h"
#include "app/base/settings_record.h"
#include "core/history/booking.h"
#include "core/language/capture_dates.h"
#include "core/language/estimate_correction.h"
#include "core/language/guard_phrases.h"
#include "core/language/named_project.h"
#include "core/language/reminder_ambiguity.h"
#include "core/language/reminder_readiness.h"
#include "core/language/reminders_correction.h"
#include "core/text/text.h"
#include "core/language/unresolved_place_question.h"
#include "core/prompt/checks.h"
#include "core/prompt/context.h"
#include "shared/base/unicode.h"
#include "shared/inference.h"

namespace vantu::replay {

namespace {

// Listed whole in the record when guards are on, whether or not each one fired. The size is
// written out: raise it with a new name, and lower it with a removed one, or an empty name is left
// at the end.
constexpr std::array<std::string_view, 11> kGuardNames{
    "dictionary_intent",        "misfiled_project",        "unnamed_task",           "ambiguous_task",
    "reminder_subject",         "explicit_weekday_date",   "explicit_reminder_offset", "explicit_reminder_recovery",
    "explicit_reminder_time",   "reminder_readiness",      "explicit_estimate"};

// The model of every call: VANTU_REPLAY_MODEL as given (even empty), else
// the desktop program's default.
std::string replay_model() {
  const char* value = std::getenv("VANTU_REPLAY_MODEL");
  // A value that is not valid UTF-8 counts as unset and falls through to the default.
  if (value != nullptr && unicode::is_valid_utf8(value)) return value;
  return settings::Settings::defaults().llm_model;
}

// What the later checks of a final answer did, for the evaluation record.
struct Checks {
  bool reminder_recovered = false;
  unresolved_place::CarriedAnswers carried;
  std::vector<std::string> left_alone;
  std::vector<std::string> rewrote;
  bool booking_row_missing = false;
  bool subject_fired = false;
  bool dates_corrected = false;
  bool offset_corrected = false;
  bool time_completed = false;
  // Stays Ready when guards are off; evaluation then reports null, so this default is not mistaken
  // for a result.
  reminder_readiness::ReminderReadiness readiness = reminder_readiness::ReminderReadiness::Ready;
  bool estimate_corrected = false;
  // Counted just before final_checks clears the lists. Work that guard_pass has already held back
  // is not included.
  std::size_t actions_held = 0;
  std::size_t proposals_held = 0;
  std::uint64_t scheduled = 0;
  std::uint64_t withheld = 0;
  json::Value preview;
};

// One item's state across its rounds.
struct ItemState {
  // The transcript after normalize_spoken_times. Every later step reads this copy, not the replay
  // item's own text.
  std::string transcript;
  // Starts as the --answered pairs and grows by one pair when a second round is prepared.
  std::vector<pipeline::AnswerPair> answers;
  // The reply language of the latest round, used as the fallback for the next.
  std::optional<std::string> language;
  std::optional<std::string> unresolved_place;
  // The answer that led to the second round, kept because the next model call replaces it. Empty
  // when there was no such round.
  std::optional<json::Value> first_turn;
  // Kept here and not in the round, because guard_pass is handed it again in a later round.
  std::optional<prompt::ResearchRequest> held_research;
  std::uint64_t asked = 0;
  std::uint64_t dropped = 0;
  // Can reach 2: a re-run never directly follows a re-run, but the round after a spoken answer may
  // ask for one again.
  std::uint64_t reasked = 0;
  // Set by one round for the next, which reads it and clears it at once.
  bool rerun_request = false;
};

// One round's task list and window.
struct RoundTasks {
  std::vector<store::Task> tasks;
  std::optional<named_project::NamedProject> named;
  std::vector<store::Task> window;
};

prompt::FocusProject focus_of(const named_project::NamedProject& named) {
  return prompt::FocusProject{named.name, static_cast<std::uint64_t>(named.open_tasks)};
}

// The round's task order, its named project and its window; the tasks a
// coding agent made are left out of a re-run.
RoundTasks round_tasks(const StartUp& s, const ItemState& item, bool drop_agent_tasks) {
  RoundTasks round;
  round.tasks = pipeline::order_prompt_tasks(item.transcript, item.answers, s.lists.tasks, drop_agent_tasks);
  // The search gets this round's ordered list, not the stored one, so the named project and the
  // window rest on the same tasks.
  round.named = named_project::find_named_project(item.transcript, s.lists.projects, round.tasks);
  std::optional<prompt::FocusProject> focus;
  if (round.named) focus = focus_of(*round.named);
  for (const store::Task& task : prompt::task_window(round.tasks, focus)) round.window.push_back(task);
  return round;
}

// The result borrows the string, so the optional must outlive it and stay unchanged meanwhile; a
// temporary would leave it dangling. Absent and empty remain distinct.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return *text;
}

// The record skips deleted rules for the known ids but lists the effective rules unfiltered.
json::Value rule_ids(std::span<const rules::Rule> list, bool skip_deleted) {
  json::Value ids = json::Value::array();
  for (const rules::Rule& rule : list) {
    if (skip_deleted && rule.state == rules::RuleState::Deleted) continue;
    ids.push_back(rule.id);
  }
  return ids;
}

// Also called with empty lists and 0 when no plan exists, so a reader finds these three keys in
// every preview.
json::Value preview_object(std::vector<rules::Rule> pending, std::vector<rules::Rule> existing, std::size_t count) {
  json::Value out = json::Value::object();
  out["pending"] = json::Value::array();
  for (const rules::Rule& rule : pending) out["pending"].push_back(rules::rule_to_value(rule));
  out["existing"] = json::Value::array();
  for (const rules::Rule& rule : existing) out["existing"].push_back(rules::rule_to_value(rule));
  out["mutation_count"] = count;
  return out;
}

// The later checks of a final answer, with the rule-proposal preview;
// `failed` is set when the preview is refused.
Checks final_checks(const StartUp& s, ItemState& item, const RoundTasks& round, prompt::LlmResponse& answer,
                    bool& failed) {
  Checks c;
  // The views cover the window only, while the summaries below cover the whole ordered list.
  // Swapping them would change which tasks a check can match.
  auto views = pipeline::make_task_views(round.window);
  std::span<const pipeline::AnswerPair> answered = item.answers;
  std::vector<pipeline::TaskSummary> summaries;
  for (const store::Task& task : round.tasks) summaries.push_back({task.id, task.title, task.project_name});
  // Borrows answer.language, so the language must not be reassigned while the checks below still
  // use this view.
  auto language = view(answer.language);
  const std::string& transcript = item.transcript;

  // Comes first so that a recovered reminder goes through the later checks like the model's own
  // actions.
  if (s.guards) {
    if (auto reminder = prompt::recover_reminder_action(transcript, answer, views.ids)) {
      answer.actions.push_back(std::move(*reminder));
      c.reminder_recovered = true;
    }
  }
  // Runs with guards off as well, which is why the record's answers_carried is never null.
  c.carried = unresolved_place::carry_place_answers(answer, answered);
  if (s.guards) {
    c.left_alone = pipeline::word_note_left_alone(item.answers, answer, summaries, language);
    // One flag stands for both kinds of picture: a clipboard image or a screenshot sets it.
    pipeline::PastedContext pasted{view(s.clipboard_text), s.clipboard_image || s.screenshot};
    c.rewrote = pipeline::word_unseen_round_two(item.answers, pasted, answer, summaries, language);
    // Reads the answers along with the transcript, unlike the date and offset corrections below,
    // which get the transcript alone.
    c.booking_row_missing = capture_history::booking_with_one_task(
        pipeline::join_transcript_and_answers(transcript, item.answers), answer.actions);
    c.subject_fired =
        reminder_ambiguity::reminder_subject_guard(transcript, answer, views.with_project, answered, language);
    c.dates_corrected = capture_dates::correct_capture_dates(transcript, answer, s.clock.today);
    c.offset_corrected = reminders::correction::correct_reminder_offset(transcript, answer, views.titled);
    // Skipped once the item has answers, whether from --answered or from a second round.
    if (item.answers.empty()) {
      c.time_completed = reminders::correction::complete_reminder_time(transcript, answer, views.dated);
    }
    c.readiness = reminder_readiness::reminder_readiness_guard(answer, views.dated_for_readiness, answered);
    c.estimate_corrected = estimate_correction::correct_estimate(transcript, answer, views.titled_for_estimates);
    // Placed after the guards so that a question open by now holds back the work, whichever step
    // asked it. With one question, two actions and one proposal, the counts become 2 and 1 and
    // both lists are emptied. Without a question, nothing is cleared.
    if (!answer.clarifications.empty() && (!answer.actions.empty() || !answer.rule_proposals.empty())) {
      c.actions_held = answer.actions.size();
      c.proposals_held = answer.rule_proposals.size();
      answer.actions.clear();
      answer.rule_proposals.clear();
    }
    // Looks at the first plan only. After a hold there is none to find, since the actions are
    // gone.
    auto plan = std::ranges::find_if(answer.actions, [](const store::Action& a) {
      return a.is<store::Action::ProposePlan>();
    });
    if (plan != answer.actions.end()) {
      // The flagged lines are counted before withhold_agent_plan_lines, which is handed the same
      // actions and may change the plan.
      auto flags = pipeline::agent_line_flags(plan->get_if<store::Action::ProposePlan>()->lines, round.tasks);
      c.scheduled = static_cast<std::uint64_t>(std::ranges::count(flags, true));
    }
    if (auto withheld = pipeline::withhold_agent_plan_lines(answer.actions, answer.summary, round.tasks)) {
      c.withheld = withheld->first;
    }
  }
  // An open question means no rule plan is tried, with guards on or off. Without guards the
  // proposals stay in the answer but get no preview.
  if (!answer.clarifications.empty()) {
    c.preview = preview_object({}, {}, 0);
    // The loaded rules serve as both rule arguments. The plan is only described, never applied, so
    // each item is planned against the same rules.
    c.preview["skipped"] = "clarification_required";
  } else if (auto plan = rules::capture::plan_rule_mutations(s.rules, s.rules, answer.rule_proposals, s.clock.now)) {
    c.preview = preview_object(std::move(plan->proposed), std::move(plan->already_active), plan->mutations.size());
  } else {
    c.preview = preview_object({}, {}, 0);
    // A refusal fails the run at its end, but this item's answer is still reported.
    c.preview["error"] = plan.error();
    failed = true;
  }
  return c;
}

// Null tells a reader that the check did not run, which false or 0 would hide. The value is built
// in either case, so it must be valid with guards off.
json::Value guarded(bool guards, json::Value value) { return guards ? std::move(value) : json::Value(); }

// The JSON object keeps insertion order and run_test.cpp compares the whole key list, so a key
// added or moved here must change there too.
json::Value evaluation(const StartUp& s, const ItemState& item, const std::string& model,
                       const llm::JsonChatOutcome& call, json::Value raw, const Checks& c) {
  bool g = s.guards;
  json::Value e = json::Value::object();
  e["raw_response"] = std::move(raw);
  e["today"] = s.clock.today;
  e["model"] = model;
  // nlohmann reads a brace list of pairs that each begin with a string as an object, so this gives
  // two named counts.
  e["agent_slots"] = guarded(g, {{"scheduled", c.scheduled}, {"withheld", c.withheld}});
  e["agent_questions"] = guarded(g, {{"asked", item.asked}, {"dropped", item.dropped}, {"reasked", item.reasked}});
  // Not tied to the guards: a spoken answer brings a second round without them too.
  e["first_turn"] = item.first_turn ? *item.first_turn : json::Value();
  json::Value answers = json::Value::array();
  for (const auto& [question, reply] : item.answers) answers.push_back(json::Value::array({question, reply}));
  e["answers"] = std::move(answers);
  e["answers_carried"] = {{"fired", !c.carried.empty()},
                          {"into_details", c.carried.into_details},
                          {"into_question", c.carried.into_question},
                          {"dropped_needs", c.carried.dropped_needs}};
  e["booking_row_missing"] = guarded(g, c.booking_row_missing);
  e["unseen_round_two_left"] = guarded(g, c.left_alone);
  e["honest_round_two_rewrote"] = guarded(g, c.rewrote);
  e["unresolved_place"] = guarded(g, {{"fired", item.unresolved_place.has_value()},
                                      {"phrase", item.unresolved_place ? json::Value(*item.unresolved_place)
                                                                       : json::Value()}});
  e["model_responses"] = call.answers;
  e["finish_reasons"] = call.finish_reasons;
  // The second provider is tested first, so its answer reads "reissued" even after several
  // replies. Otherwise a ceiling retry or more than one raw reply gives "recovered", and a single
  // plain reply gives null.
  if (call.answer_source == llm::AnswerSource::SecondProvider) {
    e["retried"] = "reissued";
  } else if (call.answer_source == llm::AnswerSource::CeilingRetry || call.answers.size() > 1) {
    e["retried"] = "recovered";
  } else {
    e["retried"] = nullptr;
  }
  e["served_by"] = call.served_provider ? json::Value(*call.served_provider) : json::Value();
  e["inference_options"] = inference::capture_request_options(model, true, false);
  e["spend_mode"] = "own_key";
  e["rule_owner"] = s.rule_owner ? json::Value(*s.rule_owner) : json::Value();
  e["known_rule_ids"] = rule_ids(s.rules.rules, true);
  e["effective_rule_ids"] = rule_ids(s.rules.effective, false);
  e["proposal_validation"] = c.preview;
  e["ms"] = call.elapsed_ms;
  e["guard_mode"] = g ? "first_round_task_date_and_reminder_guards" : "none";
  // Stays an empty array with guards off, unlike the guarded fields, which turn null.
  e["guards"] = json::Value::array();
  if (g) {
    for (std::string_view name : kGuardNames) e["guards"].push_back(std::string(name));
  }
  e["estimate_corrected"] = guarded(g, c.estimate_corrected);
  e["reminder_time_completed"] = guarded(g, c.time_completed);
  e["reminder_recovered"] = guarded(g, c.reminder_recovered);
  e["reminder_readiness"] = guarded(g, readiness_label(c.readiness));
  e["reminder_subject_guard_fired"] = guarded(g, c.subject_fired);
  e["weekday_date_corrected"] = guarded(g, c.dates_corrected);
  e["clarification_round_held_open"] = guarded(g, c.actions_held + c.proposals_held > 0);
  // Plain numbers in both modes; without guards nothing is held in final_checks, so they are 0.
  e["actions_held_back"] = c.actions_held;
  e["proposals_held_back"] = c.proposals_held;
  e["reminder_offset_corrected"] = guarded(g, c.offset_corrected);
  return e;
}

void text_report(const prompt::LlmResponse& answer, const Checks& c) {
  // The refusal goes to standard error, and the proposals it concerns are still listed below.
  if (auto error = c.preview.find("error"); error != c.preview.end()) {
    fmt::print(stderr, "  RULE PREVIEW ERROR: {}\n", json::dump(*error));
  }
  // Also printed when the actions were held back; the ASKS lines below then show why.
  if (answer.actions.empty()) fmt::print(stdout, "  (no actions)\n");
  for (const store::Action& action : answer.actions) fmt::print(stdout, "{}\n", action_line(action));
  for (const prompt::RuleProposal& p : answer.rule_proposals) {
    fmt::print(stdout, "  RULE PROPOSAL (approval required): {}\n", p.instruction);
  }
  for (const prompt::Clarification& q : answer.clarifications) fmt::print(stdout, "  ASKS: {}\n", q.question);
  if (answer.summary) fmt::print(stdout, "  says: {}\n", *answer.summary);
}

// The said line: line feeds as spaces, at most 160 characters.
std::string said_text(std::string_view transcript) {
  std::string flat(transcript);
  std::ranges::replace(flat, '\n', ' ');
  // Shortens the printed line only; the prompt gets the full transcript. The result is a string of
  // its own because flat ends here.
  return std::string(unicode::truncate_chars(flat, 160));
}

// One item from its heading to its closing empty line; `failed` is set when
// its model call or its preview failed.
void run_item(StartUp& s, const ReplayItem& replay_item, const net::HttpClient& client, const net::AiRoute& route,
              const std::string& model, const std::vector<std::string>& previous_ids, bool& failed) {
  ItemState item;
  item.transcript = text::normalize_spoken_times(replay_item.transcript);
  // A copy, so the pair added by one item's second round does not reach the next item.
  item.answers = s.answered;
  fmt::print(stdout, "=== {} ===\n", replay_item.label);
  // Printed once, before any round, from the list with agent tasks kept. A re-run works on a
  // shorter list that is not shown.
  if (s.recent) recent_lines(stdout, round_tasks(s, item, false).window);
  fmt::print(stdout, "  said: {}\n", said_text(item.transcript));

  std::vector<prompt::NamedTask> named(s.previous_tasks.begin(), s.previous_tasks.end());
  // Ends by return. Without --answered the longest path is four model calls: the first, its
  // re-run, the round with the spoken answer, and that round's re-run.
  while (true) {
    bool rerun = item.rerun_request;
    // Cleared at once, so the round after a re-run goes back to the full list unless it is asked
    // again.
    item.rerun_request = false;
    // Rebuilt each time, because a new answer or a re-run can change the order, the tasks and the
    // window.
    RoundTasks round = round_tasks(s, item, rerun);
    prompt::PromptInput input{
        .transcript = item.transcript,
        .projects = s.lists.projects,
        .folders = s.lists.folders,
        .tasks = round.tasks,
        .answers = item.answers,
        .now = s.clock.today,
        .spellings = {},
        .capabilities = s.capabilities,
        .clipboard_text = view(s.clipboard_text),
        .clipboard_image = view(s.clipboard_image),
        .screenshot = view(s.screenshot),
        .code_context = view(s.code_context),
        .recent_history = std::nullopt,
        .focus = std::nullopt,
        .calendar = {},
        .rules = prompt::RulesView{s.rules.effective, s.rules.rules},
        .previous = std::nullopt,
    };
    // The same focus that cut round.window, so the prompt and the checks agree on the project.
    if (round.named) input.focus = focus_of(*round.named);
    // A previous reply without previous words is ignored; words without a reply get an empty one.
    if (s.previous_said) {
      input.previous = prompt::PreviousTurn{*s.previous_said, view(s.previous_reply).value_or(""), named};
    }
    auto call = llm::chat_json(client, route, model, input, false, std::nullopt,
                               []() -> std::expected<void, std::string> { return {}; });
    if (!call) {
      // The empty line closes the item so that the next heading stands apart. When a later round
      // fails, the earlier answer goes unreported.
      failed = true;
      fmt::print(stderr, "  ERROR: {}\n", call.error());
      fmt::print(stdout, "\n");
      return;
    }
    prompt::LlmResponse& answer = call->response;
    std::optional<std::string_view> fallback = view(item.language);
    answer.language = guard_phrases::reply_language(answer.language, fallback);
    // Assigned only after reply_language has returned, because fallback is a view of this very
    // string.
    item.language = answer.language;
    if (s.guards) {
      if (auto gone = pipeline::drop_agent_task_questions(answer.actions, answer.clarifications, round.tasks)) {
        item.asked += gone->dropped;
        item.dropped += gone->dropped;
        // Asks again only if dropping questions left neither action nor question. For example, a
        // lone question about an agent's task gives dropped 1 and a new call without those tasks.
        // Rule proposals or a summary do not prevent it, and a round that is itself a re-run goes
        // on instead.
        if (gone->dropped > 0 && answer.actions.empty() && answer.clarifications.empty() && !rerun) {
          item.reasked += 1;
          item.rerun_request = true;
          continue;
        }
      }
    }
    GuardPassInput pass{answer, item.transcript, item.answers, round.tasks, round.window, previous_ids,
                        s.answer_words, s.guards, item.held_research};
    // Guard messages go to standard error, so standard output holds only the report.
    GuardPassOutcome outcome = guard_pass(pass, stderr);
    item.unresolved_place = outcome.unresolved_place;
    if (outcome.round_two) {
      // The open questions become one pair with the spoken answer, such as "A? B? C?" and "yes";
      // the next round's prompt and task order both read it.
      item.answers.emplace_back(outcome.round_two->questions, outcome.round_two->spoken_answer);
      item.first_turn = std::move(outcome.round_two->first_round);
      continue;
    }
    // Taken after guard_pass but before final_checks, so it can already differ from what the model
    // sent. The replies as received are in model_responses.
    json::Value raw = response_json(answer);
    Checks checks = final_checks(s, item, round, answer, failed);
    if (s.json) {
      json::Value report = response_json(answer);
      report["evaluation"] = evaluation(s, item, model, *call, std::move(raw), checks);
      fmt::print(stdout, "{}\n", pretty_json(report));
    } else {
      text_report(answer, checks);
    }
    fmt::print(stdout, "\n");
    return;
  }
}

}  // namespace

std::expected<void, std::string> run(StartUp& s, const std::string& key) {
  std::string model = replay_model();
  net::HttpClient client;
  net::AiRoute route{net::AiRoute::OwnKey{key}};
  fmt::print(stderr, "model: {}   projects: {}   tasks: {}\n\n", model, s.lists.projects.size(), s.lists.tasks.size());
  std::vector<std::string> previous_ids;
  for (const auto& [id, title] : s.previous_tasks) previous_ids.push_back(id);
  bool failed = false;
  for (const ReplayItem& item : s.items) {
    run_item(s, item, client, route, model, previous_ids, failed);
    // Redirected output is usually buffered in blocks; flushing after each item lets a long run be
    // followed.
    std::fflush(stdout);
    std::fflush(stderr);
  }
  // Decided after the loop, so one failed item does not keep the rest from being replayed.
  if (failed) return std::unexpected(std::string(kRunFailed));
  return {};
}

}  // namespace vantu::replay
