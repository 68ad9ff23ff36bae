/*
 * Picks out deletes, completions, reminders and updates aimed at a task the user's text did not
 * clearly ask for, then either lists them for a question or removes them from the actions. Both
 * routes first work out the time-of-day flag and the targeted ids over the whole action list, then
 * put each action through the same test, so equal input flags equal actions. An action passes when
 * it targets the single task of the previous turn, when the text asks to edit its task, or when it
 * belongs to a request covering a whole project. The reply text is built separately from the
 * titles, and its opening words are what later identifies such a question.
 */
#include "app/capture/checks/unnamed.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/language/guard_phrases.h"
#include "core/language/named_project.h"
#include "shared/base/unicode.h"
#include "shared/capture_words.h"

namespace vantu::pipeline {
namespace {

// The action's task id and its kind, for the four variants the guard looks
// at; none for every other variant.
struct Targeted {
  // Borrowed from the action, so it is valid only while the action is neither moved nor destroyed;
  // null marks a variant the guard ignores.
  const std::string* task_id = nullptr;
  std::string_view kind;
};

Targeted targeted_of(const store::Action& action) {
  using A = store::Action;
  // These kind strings are compared in weighed() and become part of the "verb_..." phrase keys, so
  // renaming one means changing all three places.
  if (const auto* d = std::get_if<A::DeleteTask>(&action.value)) return {&d->task_id, "deletes"};
  if (const auto* c = std::get_if<A::CompleteTask>(&action.value)) return {&c->task_id, "completes"};
  if (const auto* r = std::get_if<A::SetReminder>(&action.value)) return {&r->task_id, "reminders"};
  if (const auto* u = std::get_if<A::UpdateTask>(&action.value)) return {&u->task_id, "updates"};
  return {};
}

// Whether the action is one the guard weighs: every delete and completion,
// a reminder or an update only with a task id, and a reminder only while the
// text names no time of day (a timed reminder is the user's own).
bool weighed(const Targeted& t, bool time_of_day) {
  if (t.task_id == nullptr) return false;
  if (t.kind == "reminders") return !t.task_id->empty() && !time_of_day;
  if (t.kind == "updates") return !t.task_id->empty();
  return true;
}

// Copies the ids, which lets the drop move actions away while the list is still in use. Repeats
// may occur and do no harm, as the list is only searched.
std::vector<std::string> targeted_ids(std::span<const store::Action> actions, bool time_of_day) {
  std::vector<std::string> ids;
  for (const auto& action : actions) {
    Targeted t = targeted_of(action);
    if (weighed(t, time_of_day)) ids.push_back(*t.task_id);
  }
  return ids;
}

// Compares whole words only, so "small" does not count as "all". Any character that is neither a
// letter nor a digit ends a word.
bool says_every(std::string_view text) {
  static constexpr std::array kWords{"all", "each", "both", "every", "everything"};
  std::size_t pos = 0;
  std::string word;
  // Empties the word as it tests it, so the next word starts fresh after each separator.
  auto check = [&] {
    bool hit = !word.empty() && std::ranges::find(kWords, unicode::to_lower(word)) != kWords.end();
    word.clear();
    return hit;
  };
  while (pos < text.size()) {
    std::size_t start = pos;
    // The call moves `pos` past one character, so the bytes from `start` to `pos` are exactly that
    // character, however many it takes.
    char32_t c = unicode::next_code_point(text, pos);
    bool part = c < 0x80 ? ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                         : (unicode::is_alphabetic(c) || unicode::is_numeric(c));
    if (part) {
      word.append(text.substr(start, pos - start));
    } else if (check()) {
      return true;
    }
  }
  // The last word may have no separator after it, as in "delete all", so it is tested here.
  return check();
}

// The candidate an action names by id, when the guard should ask about it;
// the find and the drop share it so both flag the same.
const TaskSummary* flagged_task(const UnnamedInputs& in, const store::Action& action, bool time_of_day,
                                std::span<const std::string> targeted) {
  if (targets_previous_turn_task(action, in.previous_ids)) return nullptr;
  Targeted t = targeted_of(action);
  if (!weighed(t, time_of_day) || in.candidates.empty()) return nullptr;
  const TaskSummary* task = find_summary(in.candidates, *t.task_id);
  // An id that is not among the candidates has no title to ask about, so its action is let through
  // here.
  if (task == nullptr) return nullptr;
  if (capture_words::asks_to_edit_task(in.text, task->title)) return nullptr;
  if (is_group_request(in.text, task->project, in.shown, targeted)) return nullptr;
  return task;
}

}  // namespace

bool targets_previous_turn_task(const store::Action& action, std::span<const std::string> previous_ids) {
  if (previous_ids.empty()) return false;
  // Sorted and made unique on a copy, so {"t1", "t1"} still counts as one task. Two different ids
  // leave it open which task was meant, and the result is false.
  std::vector<std::string> ids(previous_ids.begin(), previous_ids.end());
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.size() != 1) return false;
  Targeted t = targeted_of(action);
  return t.task_id != nullptr && !t.task_id->empty() && *t.task_id == ids.front();
}

// Needs a word like "all", the project's name in the text, and an action for every open shown task
// of that project. With a and b open and c done, targeting a and b passes and targeting a alone
// fails. Only ids are compared, so a delete of a and a completion of b together still cover the
// project.
bool is_group_request(std::string_view text, std::string_view project, std::span<const store::Task> shown,
                      std::span<const std::string> targeted) {
  if (!says_every(text)) return false;
  const std::array<std::string_view, 1> names{project};
  if (!named_project::match_project_name(text, names)) return false;
  auto first = std::ranges::find_if(shown, [&](const store::Task& t) {
    return t.status != "done" && t.project_name == project;
  });
  // With no open task shown, the loop below would find nothing missing and return true, so that
  // case is refused first.
  if (first == shown.end() || targeted.empty()) return false;
  for (auto it = first; it != shown.end(); ++it) {
    if (it->status == "done" || it->project_name != project) continue;
    if (std::ranges::find(targeted, it->id) == targeted.end()) return false;
  }
  return true;
}

std::vector<UnnamedTaskAction> find_unnamed_task_actions(const UnnamedInputs& in,
                                                         std::span<const store::Action> actions) {
  // Both values must cover the full list before the loop starts, because the group test for one
  // action depends on the ids of all the others.
  const bool time_of_day = capture_words::mentions_time_of_day(in.text);
  const auto targeted = targeted_ids(actions, time_of_day);
  std::vector<UnnamedTaskAction> found;
  for (const auto& action : actions) {
    const TaskSummary* task = flagged_task(in, action, time_of_day, targeted);
    if (task == nullptr) continue;
    // One entry per task, with the kind of its first flagged action: a completion followed by a
    // delete of the same task is reported as "completes".
    if (std::ranges::find(found, task->id, &UnnamedTaskAction::task_id) != found.end()) continue;
    found.push_back({task->id, task->title, std::string(targeted_of(action).kind)});
  }
  return found;
}

std::vector<std::string> drop_unnamed_task_actions(const UnnamedInputs& in, std::vector<store::Action>& actions) {
  const bool time_of_day = capture_words::mentions_time_of_day(in.text);
  const auto targeted = targeted_ids(actions, time_of_day);
  std::vector<std::string> titles;
  std::vector<store::Action> kept;
  kept.reserve(actions.size());
  for (auto& action : actions) {
    if (const TaskSummary* task = flagged_task(in, action, time_of_day, targeted)) {
      // Titles are listed once by text, yet every flagged action is dropped; two tasks that share
      // a title give one entry and lose both actions.
      if (std::ranges::find(titles, task->title) == titles.end()) titles.push_back(task->title);
      continue;
    }
    // Unflagged actions keep their order. The source vector holds moved-from items until it is
    // replaced after the loop.
    kept.push_back(std::move(action));
  }
  actions = std::move(kept);
  return titles;
}

std::pair<std::string, std::vector<std::string>> word_unnamed_task_reply(std::span<const std::string> titles,
                                                                         std::string_view kind,
                                                                         std::optional<std::string_view> source,
                                                                         std::optional<std::string_view> language) {
  using guard_phrases::phrase;
  using guard_phrases::render;
  const std::string prefix(phrase(language, "unnamed_prefix"));
  std::string listed;
  // Up to three titles are written out in full. From four on, the first three are quoted and the
  // rest counted, so five titles give three names and "2" for the remainder.
  if (titles.size() < 4) {
    listed = guard_phrases::join_and_quoted(titles, language);
  } else {
    std::string first;
    for (std::size_t i = 0; i < 3; ++i) {
      if (i > 0) first.append(phrase(language, "list_comma"));
      first.append("\"").append(titles[i]).append("\"");
    }
    const std::string more = std::to_string(titles.size() - 3);
    listed = render(language, "list_more", {{"listed", first}, {"more", more}});
  }
  std::string question;
  if (source) {
    // Any other kind is worded as an update. One title with "deletes" gives the key
    // "verb_deletes_one", two give "verb_deletes_many".
    std::string_view verb_kind =
        (kind == "deletes" || kind == "completes" || kind == "reminders") ? kind : std::string_view("updates");
    const std::string verb_key = fmt::format("verb_{}_{}", verb_kind, titles.size() == 1 ? "one" : "many");
    const std::string source_key = fmt::format("source_{}", *source);
    std::string_view source_text = phrase(language, source_key);
    // A source whose phrase comes back empty is shown by its own name.
    if (source_text.empty()) source_text = *source;
    question = render(language, "unnamed_from_source",
                      {{"prefix", prefix}, {"source", source_text}, {"listed", listed},
                       {"verb", phrase(language, verb_key)}});
  } else {
    question = render(language, "unnamed_did_you_mean", {{"prefix", prefix}, {"listed", listed}});
  }
  // The yes option names every title, even when the question shortened the list, so the user sees
  // all that the answer covers.
  const std::string all = guard_phrases::join_and_quoted(titles, language);
  std::vector<std::string> options{render(language, "yes", {{"titles", all}}), std::string(phrase(language, "skip"))};
  return {std::move(question), std::move(options)};
}

bool is_unnamed_prefix_reply(std::string_view question) {
  if (guard_phrases::starts_with_prefix(question, "unnamed_prefix")) return true;
  // The fixed English sentence is accepted besides the table's prefixes. It is 35 bytes long, so a
  // question made of that sentence alone still passes; the number and the text must change
  // together.
  return question.size() >= 35 && question.starts_with("I couldn't find the task you meant.");
}

}  // namespace vantu::pipeline
