#include "app/capture/task_order.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/language/guard_phrases.h"
#include "shared/capture_words.h"
#include "shared/base/unicode.h"

namespace vantu::pipeline {

namespace {

// The non-empty word keys of the text's White_Space separated pieces.
std::vector<std::string> all_word_keys(std::string_view text) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  auto take = [&](std::size_t end) {
    if (std::string key = capture_words::word_key(text.substr(start, end - start)); !key.empty()) {
      keys.push_back(std::move(key));
    }
  };
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t here = pos;
    if (unicode::is_white_space(unicode::next_code_point(text, pos))) {
      take(here);
      start = pos;
    }
  }
  take(text.size());
  return keys;
}

}  // namespace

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

std::vector<store::Task> rank_tasks_by_request(std::string_view text, std::vector<store::Task> tasks) {
  std::vector<std::vector<std::string>> title_words;
  std::map<std::string, int, std::less<>> frequency;
  for (const store::Task& task : tasks) {
    title_words.push_back(capture_words::word_keys(task.title));
    std::set<std::string_view> once(title_words.back().begin(), title_words.back().end());
    for (std::string_view word : once) ++frequency[std::string(word)];
  }
  const std::vector<std::string> text_keys = all_word_keys(text);
  auto heard = [&](std::string_view key) { return std::ranges::find(text_keys, key) != text_keys.end(); };

  struct Asked {
    double score = 0;
    std::size_t index = 0;
  };
  std::vector<Asked> asked;
  std::vector<std::size_t> others;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const auto& words = title_words[i];
    bool is_asked = false;
    if (!words.empty()) {
      is_asked = capture_words::asks_to_edit_task(text, tasks[i].title);
    } else {
      auto keys = all_word_keys(tasks[i].title);
      is_asked = !keys.empty() && !text_keys.empty() && std::ranges::all_of(keys, heard);
    }
    if (!is_asked) {
      others.push_back(i);
      continue;
    }
    double score = 0;
    for (const std::string& word : words) {
      bool matched =
          std::ranges::any_of(text_keys, [&](const std::string& k) { return capture_words::words_match(k, word); });
      if (!matched) continue;
      auto f = frequency.find(word);
      score += 1.0 / (f == frequency.end() || f->second == 0 ? 1 : f->second);
    }
    asked.push_back({score, i});
  }
  std::ranges::stable_sort(asked, [](const Asked& a, const Asked& b) { return a.score > b.score; });

  constexpr std::size_t kLifted = 10;
  std::vector<store::Task> ordered;
  ordered.reserve(tasks.size());
  std::size_t lifted = std::min(asked.size(), kLifted);
  for (std::size_t k = 0; k < lifted; ++k) ordered.push_back(std::move(tasks[asked[k].index]));
  for (std::size_t i : others) ordered.push_back(std::move(tasks[i]));
  for (std::size_t k = lifted; k < asked.size(); ++k) ordered.push_back(std::move(tasks[asked[k].index]));
  return ordered;
}

std::vector<store::Task> order_prompt_tasks(std::string_view transcript, std::span<const AnswerPair> answers,
                                            std::vector<store::Task> tasks, bool drop_agent_tasks) {
  if (drop_agent_tasks) std::erase_if(tasks, [](const store::Task& t) { return t.origin == "mcp"; });
  return rank_tasks_by_request(join_transcript_and_answers(transcript, answers), std::move(tasks));
}

}  // namespace vantu::pipeline
