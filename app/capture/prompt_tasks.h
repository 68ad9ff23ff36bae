// The tasks one capture shows the model, read from the store: every task the
// model may see is ordered as light rows, and only the window's rows are read
// whole. The rows, their order and the named project's count are those of
// list_prompt_tasks, order_prompt_tasks, find_named_project and task_window
// over the whole list; a window is its own window, so the context text and
// the answer checks see the same rows from it.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "app/capture/guard_text.h"
#include "app/capture/task_order.h"
#include "core/language/named_project.h"
#include "core/store/projects.h"
#include "core/store/prompt_window.h"
#include "core/store/task_changes.h"
#include "core/store/store.h"
#include "core/store/tasks.h"

namespace vantu::pipeline {

struct PromptTasks {
  std::vector<store::Task> window;                    // in window order
  std::optional<named_project::NamedProject> named;  // the project the transcript names
  std::vector<TaskSummary> listed;                    // the whole ordered list, for the answer guards
};

// `day` as for list_prompt_tasks; `projects` the prompt's project list. The
// order hears the transcript and the answers, the named project only the
// transcript. `keys` keeps the titles' word keys for the next capture.
store::DbResult<PromptTasks> read_prompt_tasks(store::Store& store, std::string_view day, std::string_view transcript,
                                               std::span<const AnswerPair> answers,
                                               std::span<const store::Project> projects, bool drop_agent_tasks,
                                               TitleKeys& keys);

// The prompt's task rows and their title keys, kept across captures on one
// connection: each capture reads again only the task rows the change log
// lists as written since the last capture (by this program or any other),
// and the projects, which are few. A store whose log no longer reaches back,
// or a change too large to be worth following row by row, is read whole.
class PromptRowCache {
 public:
  PromptRowCache() = default;
  PromptRowCache(const PromptRowCache&) = delete;
  PromptRowCache& operator=(const PromptRowCache&) = delete;

  // Forgets every row, so the next capture reads the store whole.
  void clear();

 private:
  friend store::DbResult<PromptTasks> read_prompt_tasks(store::Store&, std::string_view, std::string_view,
                                                        std::span<const AnswerPair>,
                                                        std::span<const store::Project>, bool, PromptRowCache&);
  struct Held {
    store::PromptSourceRow row;
    const TitleKeys::Entry* keys = nullptr;
    std::uint32_t title = 0;  // keys->number, kept here so unreached rows are never looked into
    std::size_t project = 0;  // into projects_; kNoProject when the project is gone
    bool done = false;
  };
  static constexpr std::size_t kNoProject = static_cast<std::size_t>(-1);

  // Brings the rows up to date; inside one read of the store.
  store::DbResult<void> refresh(store::Store& store);
  store::DbResult<void> read_whole(store::Store& store);
  store::DbResult<void> read_changed(store::Store& store, const store::TaskChanges& changes);
  void place_project(Held& held) const;
  // store::recently_done_ids from the kept rows, in the same order.
  store::DbResult<std::vector<std::string>> recently_done(store::Store& store) const;

  TitleKeys keys_;
  std::vector<store::PromptProject> projects_;
  std::unordered_map<std::string_view, std::size_t> project_index_;  // keys point into projects_
  std::unordered_map<std::string_view, std::unique_ptr<Held>> rows_;  // keys point into the rows' ids
  std::vector<Held*> order_;  // every row, unfinished first, newest created first, then table order
  std::size_t broken_ = 0;    // rows that could not be read; while any is held, every capture reads whole
  std::size_t odd_completed_ = 0;  // rows whose completed_at is not text; while any, the store picks the recent ones
  store::ChangeMark mark_ = 0;
  bool loaded_ = false;
  std::string file_;  // the database file the rows were read from
};

// read_prompt_tasks with the rows kept in `cache`: the same window and named
// project, from the rows written since the last call.
store::DbResult<PromptTasks> read_prompt_tasks(store::Store& store, std::string_view day, std::string_view transcript,
                                               std::span<const AnswerPair> answers,
                                               std::span<const store::Project> projects, bool drop_agent_tasks,
                                               PromptRowCache& cache);

}  // namespace vantu::pipeline
