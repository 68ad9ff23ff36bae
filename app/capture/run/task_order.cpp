#include "app/capture/run/task_order.h"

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

HeardText::HeardText(std::string_view text, const TitleKeys& keys)
    : text_(text), state_(keys.key_count(), 0), reached_flag_(keys.title_count(), 0) {
  // A title word is weighed when it matches a heard word, and only a title
  // with a word matching one of the words asks_to_edit_task hears can be
  // asked for. words_match holds only for equal keys or, both of at least
  // five characters, one inside the other: the keys near a word are the only
  // ones it can match.
  const std::vector<std::string> text_keys = heard_word_keys(text);
  heard_any_ = !text_keys.empty();
  std::vector<std::string> split_keys;
  for (std::string_view piece : capture_words::split_words(text)) {
    if (std::string key = capture_words::word_key(piece); !key.empty()) split_keys.push_back(std::move(key));
  }
  std::vector<KeyId> marked;
  auto mark = [&](std::string_view word, std::uint8_t bit) {
    for (KeyId id : keys.keys_near(word)) {
      const std::string_view key = keys.key(id);
      const std::uint8_t bits = key == word ? (bit == kWeighed ? kWeighed | kHeard : bit)
                                : capture_words::words_match(word, key) ? bit
                                                                        : 0;
      if (bits == 0) continue;
      if (state_[id] == 0) marked.push_back(id);
      state_[id] |= bits;
    }
  };
  std::vector<std::string_view> done;
  for (const std::string& k : text_keys) {
    if (std::ranges::find(done, k) != done.end()) continue;
    done.push_back(k);
    mark(k, kWeighed);
  }
  done.clear();
  for (const std::string& k : split_keys) {
    if (std::ranges::find(done, k) != done.end()) continue;
    done.push_back(k);
    mark(k, kMayAsk);
  }
  for (KeyId id : marked) {
    for (std::uint32_t title : keys.titles_with(id)) {
      if (reached_flag_[title] == 0) {
        reached_flag_[title] = 1;
        reached_.push_back(title);
      }
    }
  }
}

bool HeardText::asks_for(const TitleKeys::Entry& entry, std::string_view title) {
  if (entry.words.empty()) {
    return !entry.all.empty() && heard_any_ &&
           std::ranges::all_of(entry.all, [&](KeyId id) { return (state_[id] & kHeard) != 0; });
  }
  // capture_words::asks_to_edit_task on the kept keys: a title word heard
  // other than the first, or a title of one word, decides at once. Only when
  // the first word alone was heard does the answer turn on the text's edit
  // verbs, and then it depends on that word alone, so it is asked once a
  // first word.
  bool heard = false;
  bool other_heard = false;
  bool one_word = true;
  for (KeyId id : entry.words) {
    one_word = one_word && id == entry.first;
    if (state_[id] & kMayAsk) {
      heard = true;
      other_heard = other_heard || id != entry.first;
    }
  }
  if (!heard) return false;
  if (one_word || other_heard) return true;
  if (first_word_edited_.empty()) first_word_edited_.assign(state_.size(), -1);
  std::int8_t& edited = first_word_edited_[entry.first];
  if (edited < 0) edited = capture_words::asks_to_edit_task(text_, title) ? 1 : 0;
  return edited == 1;
}

double HeardText::score(const TitleKeys::Entry& entry, std::span<const std::uint32_t> frequency) const {
  double score = 0;
  for (KeyId id : entry.words) {
    if (weighs(id)) score += 1.0 / frequency[id];
  }
  return score;
}

std::vector<std::size_t> request_order(std::string_view text, std::span<const std::string_view> titles,
                                       std::span<const TitleKeys::Entry* const> entries,
                                       std::span<const std::uint32_t> numbers, const TitleKeys& keys) {
  HeardText heard(text, keys);

  // A word's weight is one over the number of titles holding it; only
  // weighed words are ever counted, and only reached titles hold one.
  std::vector<std::uint32_t> frequency(keys.key_count(), 0);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (!heard.reaches(numbers[i])) continue;
    for (KeyId id : entries[i]->distinct) {
      if (heard.weighs(id)) ++frequency[id];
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
    if (!heard.reaches(numbers[i]) || !heard.asks_for(*entries[i], titles[i])) {
      others.push_back(i);
      continue;
    }
    asked.push_back({heard.score(*entries[i], frequency), i});
  }
  std::ranges::stable_sort(asked, [](const Asked& a, const Asked& b) { return a.score > b.score; });

  std::vector<std::size_t> order;
  order.reserve(titles.size());
  const std::size_t lifted = std::min(asked.size(), kLiftedTasks);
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
