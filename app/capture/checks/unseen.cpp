/*
 * Matches free text against stored task titles and uses the result to ask about, or correct, an
 * answer that overlooked an existing task. Both rounds share one path: pasted_context_text builds
 * the text, search_tasks_named_in ranks the tasks it names, and unseen_question words them as
 * options. Round one steps aside once unseen_question_asked finds the earlier question among the
 * answers, while word_note_left_alone and word_unseen_round_two act only then. Those two edit the
 * answer in place and both may rewrite its summary, so the order they are called in shows in the
 * final text.
 */
#include "app/capture/checks/unseen.h"

#include <algorithm>
#include <array>

#include "app/capture/run/word_tests.h"
#include "core/prompt/phrasing.h"
#include "shared/base/unicode.h"
#include "shared/capture_words.h"

namespace vantu::pipeline {
namespace {

// The keys of the text's white-space separated words, empty ones dropped.
std::vector<std::string> heard_keys_of(std::string_view text) {
  // Repeats are kept: score_keys only asks whether some heard word matches a title key, so saying
  // a word twice adds nothing to a score.
  std::vector<std::string> keys;
  for (std::string_view word : unicode::split_white_space(text)) {
    if (std::string key = capture_words::word_key(word); !key.empty()) keys.push_back(std::move(key));
  }
  return keys;
}

// Adds 1/n for each distinct title key that was heard, n being the key's frequency, so rare words
// outweigh common ones. With "email" in 4 titles and "plumber" in 2, hearing both gives "Email the
// plumber" 0.25 + 0.5 = 0.75.
double score_keys(std::span<const std::string> heard, std::string_view title, const KeyFrequencies& frequencies) {
  std::vector<std::string> seen;
  double score = 0;
  for (std::string& key : capture_words::word_keys(title)) {
    if (std::ranges::find(seen, key) != seen.end()) continue;
    seen.push_back(key);
    const bool heard_it = std::ranges::any_of(
        heard, [&](const std::string& word) { return capture_words::words_match_loosely(word, key); });
    if (!heard_it) continue;
    // Looked up under the title's own key, not the heard word: the frequencies are counted from
    // titles, and a loose match such as "emails" for "email" may have no entry of its own.
    auto found = frequencies.find(key);
    // Taking 0 as 1 keeps the division below away from zero.
    const std::size_t n = found == frequencies.end() || found->second == 0 ? 1 : found->second;
    score += 1.0 / static_cast<double>(n);
  }
  return score;
}

// A stored task whose title has significant words and is named by `words`.
const TaskSummary* first_named_by(std::string_view words, const TaskList& tasks) {
  for (const TaskSummary& task : tasks) {
    // A title without significant words is passed over before the match is tried. The first match
    // in list order wins, and the pointer aims into `tasks`, so it must not outlive them.
    if (!capture_words::word_keys(task.title).empty() && capture_words::asks_to_edit_task(words, task.title)) {
      return &task;
    }
  }
  return nullptr;
}

// Judged one sentence at a time, so that "task" in one sentence and "couldn't find" in the next do
// not add up to a claim.
bool claims_missing_in(std::string_view text) {
  return std::ranges::any_of(split_sentences(text), claims_task_missing);
}

// An option offering to create something: "create", "add " or "make a new"
// at its start, any letter case.
bool offers_creation(std::string_view option) {
  const std::string lower = unicode::to_lower(unicode::trim_start(option));
  // "add " needs its space, or an option starting with "Address" would count as an offer.
  return lower.starts_with("create") || lower.starts_with("add ") || lower.starts_with("make a new");
}

// The name between the first opening and the last closing mark of the first
// quote pair that gives a non-empty one.
std::optional<std::string_view> quoted_name(std::string_view option) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kPairs{{
      {"'", "'"},
      {"\"", "\""},
      {"\u2018", "\u2019"},
      {"\u201C", "\u201D"},
  }};
  // The name is a view into `option`, whose text must stay in place while the name is used.
  for (const auto& [open, close] : kPairs) {
    const std::size_t start = option.find(open);
    const std::size_t end = option.rfind(close);
    // A lone apostrophe is both the first and the last mark, so in "Create "Call mom's doctor""
    // the single-quote pair is passed over and the double quotes give the name. The test also
    // keeps the unsigned length below from wrapping.
    if (start == std::string_view::npos || end == std::string_view::npos || end < start + open.size()) continue;
    const std::string_view name =
        unicode::trim(option.substr(start + open.size(), end - start - open.size()));
    if (!name.empty()) return name;
  }
  return std::nullopt;
}

// The project sets apart tasks that share a title.
std::string unseen_option(const TaskSummary& task) { return task.title + " (" + task.project + ")"; }

}  // namespace

bool unseen_question_asked(std::span<const AnswerPair> answers) {
  return std::ranges::any_of(answers, [](const AnswerPair& pair) {
    // Compared by prefix, since the question carries the number of tasks searched and its full
    // text differs from list to list.
    return guard_phrases::starts_with_prefix(pair.first, "unseen_prefix");
  });
}

std::string pasted_context_text(const PastedContext& pasted, std::optional<std::string_view> summary) {
  std::string out(unicode::trim(pasted.clip_text.value_or("")));
  // Without an image the summary is left out, so the model's own remark cannot bring up a task
  // that was not pasted.
  if (pasted.image) {
    out += ' ';
    out += unicode::trim(summary.value_or(""));
  }
  // Trims again because the joining space is left over when either part is empty.
  return std::string(unicode::trim(out));
}

std::vector<TaskSummary> search_tasks_named_in(std::string_view text, const TaskList& tasks) {
  KeyFrequencies frequencies;
  std::vector<std::size_t> kept;
  // One pass both counts the title keys and notes which titles the text names. Scoring waits until
  // it is done, because a key's weight also depends on titles further down the list.
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    std::vector<std::string> keys = capture_words::word_keys(tasks[i].title);
    // std::unique drops only neighbouring repeats, hence the sort. Each title then adds at most
    // one to a key's count.
    std::ranges::sort(keys);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (std::string& key : keys) ++frequencies[std::move(key)];
    // The loop above moved the strings out but left the vector's size alone, so empty() still
    // tells whether the title had significant words. This test alone decides which titles are in;
    // the score only orders them.
    if (!keys.empty() &&
        capture_words::asks_to_edit_title(text, tasks[i].title, capture_words::words_match_loosely)) {
      kept.push_back(i);
    }
  }
  const std::vector<std::string> heard = heard_keys_of(text);
  std::vector<std::pair<double, std::size_t>> scored;
  scored.reserve(kept.size());
  for (std::size_t i : kept) scored.emplace_back(score_keys(heard, tasks[i].title, frequencies), i);
  // `kept` holds ascending indexes, and a stable sort preserves that order among equal scores; a
  // plain sort would leave it open.
  std::ranges::stable_sort(scored, [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<TaskSummary> out;
  for (std::size_t n = 0; n < scored.size() && n < 3; ++n) out.push_back(tasks[scored[n].second]);
  return out;
}

double title_match_score(std::string_view text, std::string_view title, const KeyFrequencies& frequencies) {
  return score_keys(heard_keys_of(text), title, frequencies);
}

std::vector<std::string_view> split_sentences(std::string_view text) {
  // The sentences are views into `text`, which must outlive them.
  std::vector<std::string_view> out;
  auto keep = [&](std::string_view sentence) {
    if (auto trimmed = unicode::trim(sentence); !trimmed.empty()) out.push_back(trimmed);
  };
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = unicode::next_code_point(text, pos);
    if (c != U'.' && c != U'!' && c != U'?') continue;
    // `pos` already stands behind the mark. The look ahead uses a copy so that the scan itself
    // skips nothing. In "2.5" a digit follows the point, so there is no split; in "What?!" only
    // the second mark ends the sentence.
    std::size_t after = pos;
    if (pos == text.size() || unicode::is_white_space(unicode::next_code_point(text, after))) {
      keep(text.substr(start, pos - start));
      start = pos;
    }
  }
  // Words after the last sentence end count as a sentence too, even without a closing mark.
  keep(text.substr(start));
  return out;
}

bool claims_task_missing(std::string_view sentence) {
  std::string lower = unicode::to_lower(sentence);
  // The three bytes of U+2019 become one quote. Replaced by a count of one
  // character: GCC 12 warns falsely (-Wstringop-overflow) when a literal
  // replaces them.
  for (std::size_t at; (at = lower.find("\u2019")) != std::string::npos;) lower.replace(at, 3, 1, '\'');
  if (lower.find("task") == std::string::npos) return false;
  // Spelled with straight apostrophes, which is why the curly ones are replaced first.
  static constexpr std::array<std::string_view, 12> kClaims{
      "no task",       "no matching task", "no such task", "no existing task", "couldn't find",  "could not find",
      "can't find",    "cannot find",      "don't have",   "do not have",      "doesn't exist", "does not exist"};
  return std::ranges::any_of(kClaims, [&](std::string_view claim) { return lower.find(claim) != std::string::npos; });
}

GuardQuestion unseen_question(std::span<const TaskSummary> candidates, std::size_t searched,
                              guard_phrases::Language language) {
  GuardQuestion out;
  const std::string count = std::to_string(searched);
  out.question = guard_phrases::render_question(language, "unseen_prefix", "unseen_question", {{"searched", count}});
  for (const TaskSummary& task : candidates) out.options.push_back(unseen_option(task));
  // Skip has to stay last: word_unseen_round_two pops the last option to make room for others
  // before it.
  out.options.emplace_back(guard_phrases::phrase(language, "skip"));
  return out;
}

std::optional<prompt::Clarification> word_unseen_task_question(std::string_view heard, const PastedContext& pasted,
                                                               std::span<const AnswerPair> answers,
                                                               const prompt::LlmResponse& answer,
                                                               const TaskList& tasks,
                                                               guard_phrases::Language language) {
  if (unseen_question_asked(answers)) return std::nullopt;
  if (!answer.actions.empty() || !answer.clarifications.empty()) return std::nullopt;
  if (!refers_to_pasted_content(heard)) return std::nullopt;
  const std::string text = pasted_context_text(pasted, answer.summary);
  if (text.empty()) return std::nullopt;
  // Words that name a stored task themselves, as in "make a task from this for water ferns 3",
  // need no question about the pasted text.
  if (first_named_by(heard, tasks)) return std::nullopt;
  std::vector<TaskSummary> candidates = search_tasks_named_in(text, tasks);
  if (candidates.empty()) return std::nullopt;
  GuardQuestion worded = unseen_question(candidates, tasks.size(), language);
  return prompt::Clarification{"unseen-task", std::move(worded.question), std::move(worded.options)};
}

std::vector<std::string> word_note_left_alone(std::span<const AnswerPair> answers, prompt::LlmResponse& answer,
                                              const TaskList& tasks, guard_phrases::Language language) {
  if (!unseen_question_asked(answers)) return {};
  std::vector<std::string> titles;
  for (const store::Action& action : answer.actions) {
    const auto* create = action.get_if<store::Action::CreateTask>();
    // The new title plays the part of the spoken words here, so "Call the plumber" counts as
    // naming a stored "Call plumber" although the two differ.
    if (create && first_named_by(create->title, tasks)) titles.push_back(create->title);
  }
  if (titles.empty()) return {};
  // The titles were copied out first, because erasing destroys the actions that the note and the
  // return value speak of.
  std::erase_if(answer.actions, [&](const store::Action& action) {
    const auto* create = action.get_if<store::Action::CreateTask>();
    return create && std::ranges::find(titles, create->title) != titles.end();
  });
  const std::string names = guard_phrases::join_and(titles, language, "'");
  std::string note = guard_phrases::render_counted(
      language, titles.size() == 1 ? "note_left_alone_exists_one" : "note_left_alone_exists_many", titles.size(),
      {{"names", names}});
  // With no action left, a summary such as "Added it." would report work that is not done, so the
  // note replaces it. When another action remains, the summary follows the note.
  if (answer.actions.empty()) {
    answer.summary = std::move(note);
  } else {
    const std::array<std::optional<std::string>, 2> parts{std::move(note), answer.summary};
    answer.summary = prompt::join_words(parts);
  }
  return titles;
}

std::vector<std::string> word_unseen_round_two(std::span<const AnswerPair> answers, const PastedContext& pasted,
                                               prompt::LlmResponse& answer, const TaskList& tasks,
                                               guard_phrases::Language language) {
  std::vector<std::string> kinds;
  if (!unseen_question_asked(answers)) return kinds;
  // Read before any rewrite: with an image the model's summary is part of the searched text, and
  // it may be replaced further down.
  const std::string text = pasted_context_text(pasted, answer.summary);
  const std::vector<TaskSummary> found = text.empty() ? std::vector<TaskSummary>{} : search_tasks_named_in(text, tasks);
  const std::string_view skip = guard_phrases::phrase(language, "skip");

  // The tasks offered by all rewritten questions, each id once; the first of them is the one the
  // summary will name.
  std::vector<TaskSummary> named;
  for (prompt::Clarification& question : answer.clarifications) {
    std::vector<TaskSummary> collected;
    std::vector<std::string> kept;
    for (const std::string& option : question.options) {
      // "Create it" quotes no name, and "Make a new “garden shed”" quotes one that may match no
      // task; such options are kept as they are.
      std::optional<std::string_view> name = offers_creation(option) ? quoted_name(option) : std::nullopt;
      const TaskSummary* task = name ? first_named_by(*name, tasks) : nullptr;
      if (!task) {
        // Copied, not moved, because the question keeps its own options if it turns out to need no
        // rewrite.
        kept.push_back(option);
        continue;
      }
      if (std::ranges::none_of(collected, [&](const TaskSummary& t) { return t.id == task->id; })) {
        collected.push_back(*task);
      }
    }
    std::vector<TaskSummary> chosen;
    std::string_view kind;
    // Tasks named by the question's own options go before those found through the pasted text.
    if (!collected.empty()) {
      chosen = std::move(collected);
      kind = "chip";
    } else if (claims_missing_in(question.question) && !found.empty()) {
      // Copied, since later questions and the summary still need `found`.
      chosen = found;
      kind = "question";
    } else {
      continue;
    }
    GuardQuestion worded = unseen_question(chosen, tasks.size(), language);
    // Takes off the skip answer so that the kept options can go before it. The model's own skip is
    // dropped in the loop, which leaves one at the end: "Call the plumber (Home)", "Create it",
    // "Later", "Skip".
    worded.options.pop_back();
    for (std::string& option : kept) {
      if (!guard_phrases::is_skip(option) && std::ranges::find(worded.options, option) == worded.options.end()) {
        worded.options.push_back(std::move(option));
      }
    }
    worded.options.emplace_back(skip);
    // The question keeps its id; only its wording and options change.
    question.question = std::move(worded.question);
    question.options = std::move(worded.options);
    for (TaskSummary& task : chosen) {
      if (std::ranges::none_of(named, [&](const TaskSummary& t) { return t.id == task.id; })) {
        named.push_back(std::move(task));
      }
    }
    kinds.emplace_back(kind);
  }

  if (answer.summary && claims_missing_in(*answer.summary)) {
    // A task already offered in a question is preferred, so that summary and questions agree. With
    // neither kind at hand the claim stays as it is.
    const TaskSummary* task = !named.empty() ? &named.front() : !found.empty() ? &found.front() : nullptr;
    if (task) {
      std::string rest;
      // The sentences point into the summary, so `rest` is built as a string of its own before the
      // summary is overwritten.
      for (std::string_view sentence : split_sentences(*answer.summary)) {
        if (claims_task_missing(sentence)) continue;
        if (!rest.empty()) rest += ' ';
        rest += sentence;
      }
      const std::array<std::optional<std::string>, 2> parts{
          guard_phrases::render(language, "note_in_your_list", {{"title", task->title}, {"project", task->project}}),
          std::move(rest)};
      answer.summary = prompt::join_words(parts);
      kinds.emplace_back("summary");
    }
  }
  return kinds;
}

}  // namespace vantu::pipeline
