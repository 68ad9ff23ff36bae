// The text the organizer's guards read, and the order of the tasks the
// prompt takes its rows from: tasks whose titles the user's words name are
// lifted to the top, so that the window shows the tasks the user asks about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/capture/run/title_keys.h"
#include "core/store/tasks.h"

namespace vantu::pipeline {

// How many of the asked-for tasks go first; the others go last.
inline constexpr std::size_t kLiftedTasks = 10;

// (question, answer): one answer to a clarifying question of the capture.
using AnswerPair = std::pair<std::string, std::string>;

// The transcript, then for each answer a space and the answer (a skip answer
// adds nothing), then a space and each title a "yes" answer quotes.
std::string join_transcript_and_answers(std::string_view transcript, std::span<const AnswerPair> answers);

// What one text makes of the kept keys, worked out from the keys near its
// words alone: which title words it weighs (they match a heard word), which
// titles it reaches (they hold a key it weighs, hears or may ask with), and
// whether it asks for a reached title. A title the text does not reach is
// neither asked for nor weighs a word, so a reader looks at reached ones only.
class HeardText {
 public:
  // `keys` must gain no keys while this is used.
  HeardText(std::string_view text, const TitleKeys& keys);

  // The numbers of the titles the text reaches, each once, in no set order.
  std::span<const std::uint32_t> reached() const { return reached_; }
  bool reaches(std::uint32_t title) const { return title < reached_flag_.size() && reached_flag_[title] != 0; }

  // Whether a title word with this key is weighed: it matches a heard word.
  bool weighs(KeyId id) const { return (state_[id] & kWeighed) != 0; }

  // Whether the text asks for the title, as rank_tasks_by_request decides;
  // `entry` is the title's entry in the keys.
  bool asks_for(const TitleKeys::Entry& entry, std::string_view title);

  // An asked title's score: one over `frequency[key]` (the number of listed
  // titles holding it) for each of its words the text weighs.
  double score(const TitleKeys::Entry& entry, std::span<const std::uint32_t> frequency) const;

 private:
  enum : std::uint8_t { kWeighed = 1, kMayAsk = 2, kHeard = 4 };
  std::string_view text_;
  bool heard_any_ = false;
  std::vector<std::uint8_t> state_;              // by key
  std::vector<std::int8_t> first_word_edited_;   // by key; -1 until asked
  std::vector<std::uint32_t> reached_;
  std::vector<std::uint8_t> reached_flag_;       // by title
};

// The order of rank_tasks_by_request as indexes into `titles`, with the
// titles' keys taken from `keys` (and kept there for the next capture).
std::vector<std::size_t> request_order(std::string_view text, std::span<const std::string_view> titles,
                                       TitleKeys& keys);

// The same with each title's entry and its number already taken from `keys`
// (entries[i] and numbers[i] are those of titles[i]), for a caller that keeps
// them beside its rows: a row no heard word reaches is never looked into.
std::vector<std::size_t> request_order(std::string_view text, std::span<const std::string_view> titles,
                                       std::span<const TitleKeys::Entry* const> entries,
                                       std::span<const std::uint32_t> numbers, const TitleKeys& keys);

// The tasks the text asks about first, best match first (at most ten), then
// the others in their order, then the rest of the asked-for ones.
std::vector<store::Task> rank_tasks_by_request(std::string_view text, std::vector<store::Task> tasks);

// The prompt's task order for a capture; with `drop_agent_tasks` the tasks a
// coding agent made (origin "mcp") are left out first.
std::vector<store::Task> order_prompt_tasks(std::string_view transcript, std::span<const AnswerPair> answers,
                                            std::vector<store::Task> tasks, bool drop_agent_tasks);

}  // namespace vantu::pipeline
