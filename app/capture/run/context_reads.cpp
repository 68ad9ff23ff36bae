#include "app/capture/run/context_reads.h"

#include <memory>

#include "app/base/scoped_stop_token.h"
#include "app/base/state.h"

namespace vantu::pipeline {

namespace {

store::DbResult<ContextReads> read_rows(lib::AppState& state, std::string_view now, std::string_view transcript,
                                        std::span<const AnswerPair> answers, bool drop_agent_tasks) {
  auto db = state.store.lock();
  // A first read of a large store takes seconds; the end, which waits for
  // this job and for the loops behind this lock, ends it instead. The
  // capture then fails and stays kept for recovery.
  store::StoppableRead heed(*db, lib::thread_stop_token());
  auto kept = state.prompt_rows.lock();
  if (!*kept) *kept = std::make_shared<PromptRowCache>();
  PromptRowCache& rows = **kept;
  auto projects = list_projects_for_ai(*db, rows);
  if (!projects) return std::unexpected(projects.error());
  auto folders = store::list_folders(*db);
  if (!folders) return std::unexpected(folders.error());
  auto shown = read_prompt_tasks(*db, now, transcript, answers, *projects, drop_agent_tasks, rows);
  if (!shown) return std::unexpected(shown.error());
  return ContextReads{std::move(*projects), std::move(*folders), std::move(*shown)};
}

}  // namespace

store::DbResult<ContextReads> read_context_rows(lib::AppState& state, std::string_view now,
                                                std::string_view transcript, std::span<const AnswerPair> answers,
                                                bool drop_agent_tasks) {
  auto read = read_rows(state, now, transcript, answers, drop_agent_tasks);
  if (!read && read.error().code == store::read_stopped_error().code && lib::thread_stop_token().stop_requested()) {
    read.error().message = std::string(kReadStoppedAtEnd);
  }
  return read;
}

}  // namespace vantu::pipeline
