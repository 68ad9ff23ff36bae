#include "app/capture/task_order.h"

#include <algorithm>

#include "core/language/guard_phrases.h"
#include "shared/capture_words.h"

namespace vantu::pipeline {

std::string join_transcript_and_answers(std::string_view transcript, std::span<const AnswerPair> answers) {
  std::string text(transcript);
  for (const auto& [question, answer] : answers) {
    if (guard_phrases::is_skip(answer)) continue;
    text += ' ';
    text += answer;
    for (const std::string& title : guard_phrases::yes_prefixes(answer)) {
      text += ' ';
      text += title;
    }
  }
  return text;
}

std::vector<std::size_t> request_order(std::string_view text, std::span<const std::string_view> titles,
                                       TitleKeys& keys) {
  keys.trim(titles.size());
  std::vector<const TitleKeys::Entry*> entries;
  entries.reserve(titles.size());
  std::vector<std::uint32_t> numbers;
  numbers.reserve(titles.size());
  for (std::string_view title : titles) {
    entries.push_back(&keys.of(title));
    numbers.push_back(entries.back()->number);
  }
  return request_order(text, titles, entries, numbers, keys);
}

std::vector<std::size_t> request_order(std::string_view text, std::span<const std::string_view> titles,
                                       std::span<const TitleKeys::Entry* const> entries,
                                       std::span<const std::uint32_t> numbers, const TitleKeys& keys) {

  // What each key is to this text, worked out once a key: a title word is
  // weighed when it matches a heard word, and only a title with a word
  // matching one of the words asks_to_edit_task hears can be asked for.
  const std::vector<std::string> text_keys = heard_word_keys(text);
  std::vector<std::string> split_keys;
  for (std::string_view piece : capture_words::split_words(text)) {
    if (std::string key = capture_words::word_key(piece); !key.empty()) split_keys.push_back(std::move(key));
  }
  // words_match holds only for equal keys or, both of at least five
  // characters, one inside the other; bytes tell most keys apart without
  // counting characters.
  auto may_match = [](std::string_view a, std::string_view b) {
    return a == b || (a.size() >= 5 && b.size() >= 5 &&
                      (a.find(b) != std::string_view::npos || b.find(a) != std::string_view::npos));
  };
  auto match = [&](std::string_view a, std::string_view b) {
    return may_match(a, b) && capture_words::words_match(a, b);
  };
  enum : std::uint8_t { kKnown = 1, kWeighed = 2, kMayAsk = 4, kHeard = 8 };
  std::vector<std::uint8_t> state(keys.key_count(), 0);
  auto state_of = [&](KeyId id) {
    std::uint8_t& s = state[id];
    if (s & kKnown) return s;
    const std::string_view key = keys.key(id);
    s = kKnown;
    for (const std::string& k : text_keys) {
      if (k == key) s |= kHeard;
      if (match(k, key)) s |= kWeighed;
    }
    for (const std::string& k : split_keys) {
      if (match(k, key)) {
        s |= kMayAsk;
        break;
      }
    }
    return s;
  };

  // capture_words::asks_to_edit_task on the kept keys: a title word heard
  // other than the first, or a title of one word, decides at once. Only when
  // the first word alone was heard does the answer turn on the text's edit
  // verbs, and then it depends on that word alone, so it is asked once a
  // first word.
  std::vector<std::int8_t> first_word_edited(keys.key_count(), -1);
  auto asks_to_edit = [&](const TitleKeys::Entry& entry, std::string_view title) {
    bool heard = false;
    bool other_heard = false;
    bool one_word = true;
    for (KeyId id : entry.words) {
      one_word = one_word && id == entry.first;
      if (state_of(id) & kMayAsk) {
        heard = true;
        other_heard = other_heard || id != entry.first;
      }
    }
    if (!heard) return false;
    if (one_word || other_heard) return true;
    std::int8_t& edited = first_word_edited[entry.first];
    if (edited < 0) edited = capture_words::asks_to_edit_task(text, title) ? 1 : 0;
    return edited == 1;
  };

  // Only a title holding a key the text reaches can be asked for or weigh a
  // word; the others keep their order untouched, which on a large store is
  // nearly every row.
  std::vector<std::uint8_t> reached(keys.title_count(), 0);
  for (KeyId id = 0; id < keys.key_count(); ++id) {
    if ((state_of(id) & (kWeighed | kMayAsk | kHeard)) == 0) continue;
    for (std::uint32_t title : keys.titles_with(id)) reached[title] = 1;
  }

  // A word's weight is one over the number of titles holding it; only
  // weighed words are ever counted.
  std::vector<std::uint32_t> frequency(keys.key_count(), 0);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (!reached[numbers[i]]) continue;
    for (KeyId id : entries[i]->distinct) {
      if (state_of(id) & kWeighed) ++frequency[id];
    }
  }

  struct Asked {
    double score = 0;
    std::size_t index = 0;
  };
  std::vector<Asked> asked;
  std::vector<std::size_t> others;
  others.reserve(titles.size());
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (!reached[numbers[i]]) {
      others.push_back(i);
      continue;
    }
    const TitleKeys::Entry& entry = *entries[i];
    bool is_asked = false;
    if (!entry.words.empty()) {
      is_asked = asks_to_edit(entry, titles[i]);
    } else {
      is_asked = !entry.all.empty() && !text_keys.empty() &&
                 std::ranges::all_of(entry.all, [&](KeyId id) { return (state_of(id) & kHeard) != 0; });
    }
    if (!is_asked) {
      others.push_back(i);
      continue;
    }
    double score = 0;
    for (KeyId id : entry.words) {
      if (state_of(id) & kWeighed) score += 1.0 / frequency[id];
    }
    asked.push_back({score, i});
  }
  std::ranges::stable_sort(asked, [](const Asked& a, const Asked& b) { return a.score > b.score; });

  constexpr std::size_t kLifted = 10;
  std::vector<std::size_t> order;
  order.reserve(titles.size());
  const std::size_t lifted = std::min(asked.size(), kLifted);
  for (std::size_t k = 0; k < lifted; ++k) order.push_back(asked[k].index);
  order.insert(order.end(), others.begin(), others.end());
  for (std::size_t k = lifted; k < asked.size(); ++k) order.push_back(asked[k].index);
  return order;
}

std::vector<store::Task> rank_tasks_by_request(std::string_view text, std::vector<store::Task> tasks) {
  std::vector<std::string_view> titles;
  titles.reserve(tasks.size());
  for (const store::Task& task : tasks) titles.emplace_back(task.title);
  TitleKeys keys;
  std::vector<store::Task> ordered;
  ordered.reserve(tasks.size());
  for (std::size_t i : request_order(text, titles, keys)) ordered.push_back(std::move(tasks[i]));
  return ordered;
}

std::vector<store::Task> order_prompt_tasks(std::string_view transcript, std::span<const AnswerPair> answers,
                                            std::vector<store::Task> tasks, bool drop_agent_tasks) {
  if (drop_agent_tasks) std::erase_if(tasks, [](const store::Task& t) { return t.origin == "mcp"; });
  return rank_tasks_by_request(join_transcript_and_answers(transcript, answers), std::move(tasks));
}

}  // namespace vantu::pipeline
