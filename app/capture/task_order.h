// The text the organizer's guards read, and the order of the tasks the
// prompt takes its rows from: tasks whose titles the user's words name are
// lifted to the top, so that the window shows the tasks the user asks about.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/capture/title_keys.h"
#include "core/store/tasks.h"

namespace vantu::pipeline {

// (question, answer): one answer to a clarifying question of the capture.
using AnswerPair = std::pair<std::string, std::string>;

// The transcript, then for each answer a space and the answer (a skip answer
// adds nothing), then a space and each title a "yes" answer quotes.
std::string join_transcript_and_answers(std::string_view transcript, std::span<const AnswerPair> answers);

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
