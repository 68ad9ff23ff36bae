/*
 * Checks whether a web search turns on a vague place, words the question about it, and afterwards
 * writes the replies back. The check reads the created tasks and the research request without
 * changing them; carrying edits the response in place and reports what it moved. The two halves
 * share a phrase prefix, which marks an earlier question as this guard's own. Carrying appends
 * answer lines first and filters the details second, so the filter has to let those new lines
 * through.
 */
#include "core/language/unresolved_place_question.h"

#include <algorithm>
#include <array>

#include "core/language/guard_phrases.h"
#include "core/language/research.h"
#include "core/language/unresolved_place.h"
#include "core/language/unresolved_place_words.h"
#include "core/language/where_question.h"
#include "core/language/location.h"
#include "shared/base/unicode.h"

namespace vantu::unresolved_place {

namespace {

constexpr std::string_view kPlacePrefix = "place_prefix";
// The two-word label matters: keep_details_line cuts off only a label without spaces, so "You
// said: near my office" is compared whole and the line stays.
constexpr std::string_view kAnswerLinePrefix = "- You said: ";

// Looked up by whole term only; "thirteen" has no entry and must match literally.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kNumberDigits = {{
    {"one", "1"},
    {"two", "2"},
    {"three", "3"},
    {"four", "4"},
    {"five", "5"},
    {"six", "6"},
    {"seven", "7"},
    {"eight", "8"},
    {"nine", "9"},
    {"ten", "10"},
    {"eleven", "11"},
    {"twelve", "12"},
}};

std::vector<const store::Action::CreateTask*> created_tasks(std::span<const store::Action> actions) {
  std::vector<const store::Action::CreateTask*> tasks;
  for (const auto& action : actions) {
    if (const auto* task = action.get_if<store::Action::CreateTask>()) tasks.push_back(task);
  }
  return tasks;
}

bool has_location(const store::Action::CreateTask& task) {
  return text::location_from_details(task.details).has_value();
}

// The text after the first character that is not a letter or digit (empty when there is none).
std::string_view after_first_separator(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // pos already stands past the separator, so "Coffee near Soho" gives "near Soho"; text that
    // opens with a separator keeps its first word.
    if (!unicode::is_alphanumeric(unicode::next_code_point(text, pos))) return text.substr(pos);
  }
  return {};
}

// A letter and digit run of at least 2 bytes that starts upper case: the answer names something.
bool has_capitalised_run(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t first = unicode::next_code_point(text, pos);
    if (!unicode::is_alphanumeric(first)) continue;
    while (pos < text.size()) {
      std::size_t next = pos;
      if (!unicode::is_alphanumeric(unicode::next_code_point(text, next))) break;
      pos = next;
    }
    // The length is in bytes, so "X" fails while a lone two-byte capital such as "É" passes.
    if (pos - start >= 2 && unicode::is_uppercase(first)) return true;
  }
  return false;
}

std::vector<std::string_view> split_at_line_feeds(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // The rest is added even when empty, so joining the pieces with line feeds gives back the same
  // text, blank lines and final line feed included.
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

std::optional<std::string> unresolved_place_question(std::span<const store::Action> actions,
                                                     const std::optional<prompt::ResearchRequest>& research,
                                                     std::span<const AnsweredPair> answered) {
  if (!research || !research->needs.empty()) return std::nullopt;
  auto tasks = created_tasks(actions);

  // A task that already says where it happens settles the place.
  bool any_tagged = false;
  bool all_tagged_located = true;
  for (const auto* task : tasks) {
    if (has_place_phrase(task->title) || has_place_phrase(task->details.value_or(""))) {
      any_tagged = true;
      all_tagged_located = all_tagged_located && has_location(*task);
    }
  }
  if (any_tagged && all_tagged_located) return std::nullopt;
  if (!any_tagged && std::ranges::any_of(tasks, [](const auto* task) { return has_location(*task); })) {
    return std::nullopt;
  }

  // A name the user already gave, when a place was asked about, settles it too.
  bool place_asked = std::ranges::any_of(answered, [](const AnsweredPair& pair) {
    return is_place_question(pair.first) || where_question::is_where_question(pair.first);
  });
  if (place_asked) {
    std::string said = research->question;
    for (const auto* task : tasks) {
      said += '\n';
      said += task->title;
      said += '\n';
      said += task->details.value_or("");
    }
    std::string lowered = unicode::to_lower(said);
    // One place question among the pairs is enough for the names in all the answers to count,
    // whichever question they replied to.
    for (const auto& pair : answered) {
      for (const auto& word : capitalised_words(pair.second)) {
        if (lowered.find(unicode::to_lower(word)) != std::string::npos) return std::nullopt;
      }
    }
  }

  // A question that names a specific place after its first word is no candidate.
  std::vector<std::string_view> candidates;
  if (capitalised_words(after_first_separator(research->question)).empty()) candidates.push_back(research->question);
  for (const auto* task : tasks) {
    candidates.push_back(task->title);
    candidates.push_back(task->details ? std::string_view(*task->details) : std::string_view());
  }
  // The whole list goes through the first finder before the second gets a turn, so "near home" in
  // a task wins over "your area" in the research question.
  for (auto candidate : candidates) {
    if (auto phrase = detect_place_phrase(candidate)) return phrase;
  }
  for (auto candidate : candidates) {
    // The span holds offsets into the lowered copy. lower_aligned keeps byte positions, which
    // plain lowering can shift, so the same offsets cut the original spelling.
    if (auto span = user_place_phrase(lower_aligned(candidate))) return std::string(span->cut(candidate));
  }
  return std::nullopt;
}

std::string place_question_text(std::string_view phrase, std::string_view transcript,
                                std::optional<std::string_view> language) {
  if (unicode::to_lower(transcript).find(unicode::to_lower(phrase)) != std::string::npos) {
    return guard_phrases::render_question(language, kPlacePrefix, "place_question_quoted", {{"phrase", phrase}});
  }
  return guard_phrases::render_question(language, kPlacePrefix, "place_question", {});
}

bool is_place_question(std::string_view text) { return guard_phrases::starts_with_prefix(text, kPlacePrefix); }

bool term_mentioned(std::string_view term, std::string_view text) {
  std::string lower_term = unicode::to_lower(term);
  std::string lower_text = unicode::to_lower(text);
  if (lower_text.find(lower_term) != std::string::npos) return true;
  for (auto [word, digits] : kNumberDigits) {
    // The term must equal the table entry, but the text is searched for a substring: "two" counts
    // as mentioned in "12 guests".
    if (lower_term == word && lower_text.find(digits) != std::string::npos) return true;
    if (lower_term == digits && lower_text.find(word) != std::string::npos) return true;
  }
  return false;
}

CarriedAnswers carry_place_answers(prompt::LlmResponse& answer, std::span<const AnsweredPair> answered) {
  CarriedAnswers result;
  if (answered.empty() || !answer.clarifications.empty()) return result;
  std::vector<std::string> terms;
  for (const auto& pair : answered) {
    for (auto& term : research::answer_terms(pair.second)) terms.push_back(std::move(term));
  }
  if (terms.empty()) return result;

  // At most one task is edited: the first whose title and details together miss a term. "Dinner in
  // Camden for 3" misses neither "Camden" nor "three" and is passed over.
  store::Action::CreateTask* task = nullptr;
  for (auto& action : answer.actions) {
    auto* created = action.get_if<store::Action::CreateTask>();
    if (!created) continue;
    std::string said = created->title + "\n" + created->details.value_or("");
    if (std::ranges::any_of(terms, [&](const std::string& term) { return !term_mentioned(term, said); })) {
      task = created;
      break;
    }
  }
  if (task) {
    std::string details = task->details.value_or("");
    for (const auto& pair : answered) {
      std::string_view said = unicode::trim(pair.second);
      if (said.empty()) continue;
      auto words = answer_words(said);
      // Lowered afresh for each pair, so "Soho" given twice finds the line just written and is not
      // added again.
      std::string lowered = unicode::to_lower(details);
      // Only the details count here, not the title. The test for empty words is needed because
      // all_of is true on an empty list, which would skip an answer like "Yes we".
      bool already_there = !words.empty() && std::ranges::all_of(words, [&](const std::string& word) {
        return lowered.find(word) != std::string::npos;
      });
      if (already_there) continue;
      if (!details.empty() && details.back() != '\n') details += '\n';
      details += kAnswerLinePrefix;
      details += said;
      result.into_details.emplace_back(said);
    }
    // Once a name is given, a location line that held only the vague place goes.
    if (std::ranges::any_of(answered, [](const AnsweredPair& pair) { return has_capitalised_run(pair.second); })) {
      std::optional<std::string> captured;
      std::vector<std::string_view> kept;
      bool dropped = false;
      for (auto line : split_at_line_feeds(details)) {
        if (keep_details_line(line, captured)) {
          kept.push_back(line);
        } else {
          dropped = true;
        }
      }
      if (dropped) {
        std::string joined;
        for (std::size_t i = 0; i < kept.size(); ++i) {
          if (i > 0) joined += '\n';
          joined += kept[i];
        }
        details = std::move(joined);
        if (captured) result.removed_lines.push_back(std::move(*captured));
      }
    }
    // Leaves absent details absent when there is nothing to store, instead of turning them into an
    // empty string.
    if (task->details || !details.empty()) task->details = std::move(details);
  }

  if (answer.research) {
    std::string& question = answer.research->question;
    // Terms are tested against the question as it was, not as it grows, so "Soho" from two answers
    // is appended twice.
    const std::string asked = question;
    for (const auto& term : terms) {
      if (term_mentioned(term, asked)) continue;
      if (!question.empty()) question += ", ";
      question += term;
      result.into_question.push_back(term);
    }
    // The needs survive when nothing was moved, as when the task and the question already hold the
    // terms.
    bool carried = !result.into_details.empty() || !result.into_question.empty() || !result.removed_lines.empty();
    if (carried && !answer.research->needs.empty()) {
      result.dropped_needs = std::move(answer.research->needs);
      // A moved-from vector has no guaranteed content, so it is emptied explicitly.
      answer.research->needs.clear();
    }
  }
  return result;
}

bool keep_details_line(std::string_view line, std::optional<std::string>& captured) {
  std::string_view t = unicode::trim(strip_bullet_run(unicode::trim(line)));
  std::string_view value = t;
  std::size_t colon = t.find(':');
  // The label's wording is not looked at, only that it is free of spaces, so "Venue: near home" is
  // dropped like "Location: near home".
  if (colon != std::string_view::npos && t.substr(0, colon).find(' ') == std::string_view::npos) {
    value = unicode::trim(t.substr(colon + 1));
  }
  auto phrase = detect_place_phrase(value);
  // Equality protects mixed values: "Lisbon, near my office" yields only "near my office" and is
  // kept.
  if (!phrase || !unicode::ascii_iequals(*phrase, value)) return true;
  if (!captured) captured = std::string(line);
  return false;
}

}  // namespace vantu::unresolved_place
