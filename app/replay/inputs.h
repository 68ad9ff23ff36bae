// What the replay tool reads before it asks the model anything: the lists the
// prompt shows, the transcripts to replay and the answers of --answered; and
// the --window listing, which prints the organizer's task window and stops.
#pragma once

#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/capture/run/task_order.h"
#include "core/store/folders.h"
#include "core/store/projects.h"
#include "core/store/store.h"
#include "core/store/tasks.h"

namespace vantu::replay {

// One transcript to replay, labelled "(--text)" or with its capture id.
struct ReplayItem {
  std::string label;
  std::string transcript;
  bool operator==(const ReplayItem&) const = default;
};

using pipeline::AnswerPair;

// The projects, folders and tasks the prompt shows; archived projects and
// folders are left out.
struct PromptLists {
  std::vector<store::Project> projects;
  std::vector<store::Folder> folders;
  std::vector<store::Task> tasks;
};

inline constexpr std::string_view kTextLabel = "(--text)";

// The answer pairs of --answered: a JSON array of [question, answer] arrays,
// at least one.
std::expected<std::vector<AnswerPair>, std::string> parse_answered(std::string_view text);

// The stored transcript of one capture; a missing row or a NULL transcript is
// an error like any other read failure.
store::DbResult<std::string> transcript_of_capture(store::Store& store, std::string_view id);

// (id, transcript) of every capture with a transcript whose created_at begins
// with `prefix` (a LIKE pattern), oldest first; none matching is an error.
std::expected<std::vector<ReplayItem>, std::string> captures_at(store::Store& store, std::string_view prefix);

// `today` is the frozen clock's label; only its date is used.
std::expected<PromptLists, std::string> read_prompt_lists(store::Store& store, std::string_view today);

// The items of whichever of --text, --capture and --at was given, tried in
// that order.
std::expected<std::vector<ReplayItem>, std::string> build_items(store::Store& store,
                                                                const std::optional<std::string>& text,
                                                                const std::optional<std::string>& capture,
                                                                const std::optional<std::string>& at);

// The ids of the tasks the organizer would read for one transcript: the
// prompt order over the answers (agent tasks kept), then the window of the
// project the transcript names.
std::vector<std::string> window_ids(std::string_view transcript, std::span<const AnswerPair> answers,
                                    const PromptLists& lists);

// Prints window_ids of every item, one id a line, nothing between items.
void window_listing(std::FILE* out, std::span<const ReplayItem> items, std::span<const AnswerPair> answers,
                    const PromptLists& lists);

}  // namespace vantu::replay
