// The tasks one capture shows the model, read from the store: every task the
// model may see is ordered as light rows, and only the window's rows are read
// whole. The rows, their order and the named project's count are those of
// list_prompt_tasks, order_prompt_tasks, find_named_project and task_window
// over the whole list; a window is its own window, so the context text and
// the answer checks see the same rows from it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/capture/run/guard_text.h"
#include "app/capture/run/task_order.h"
#include "core/language/named_project.h"
#include "core/store/projects.h"
#include "core/store/prompt_window.h"
#include "core/store/store.h"
#include "core/store/task_changes.h"
#include "core/store/tasks.h"

namespace vantu::pipeline {

struct PromptTasks {
  std::vector<store::Task> window;                    // in window order
  std::optional<named_project::NamedProject> named;  // the project the transcript names
  TaskList listed;                                    // the whole ordered list, for the answer guards
  std::uint64_t agents_left_out = 0;  // open agent tasks dropped from the list, when they were dropped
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
// a change too large to be worth following row by row, or another
// connection (another file, or the same file opened again) is read whole.
//
// Beside the rows it keeps what a capture would otherwise work out over
// every row: the open-task counts of each project, the dated and the
// finished rows in the order the window's first places take them, and the
// rows of each title, so that a capture looks only at the rows its words
// reach, the first places and the window, and one pass lists the rest.
//
// Not safe for concurrent use: callers hold one lock around every call. The
// lists it hands out stay valid after later calls and on any thread.
class PromptRowCache {
 public:
  PromptRowCache();
  ~PromptRowCache();
  PromptRowCache(const PromptRowCache&) = delete;
  PromptRowCache& operator=(const PromptRowCache&) = delete;

  // Forgets every row, so the next capture reads the store whole.
  void clear();

 private:
  friend store::DbResult<PromptTasks> read_prompt_tasks(store::Store&, std::string_view, std::string_view,
                                                        std::span<const AnswerPair>,
                                                        std::span<const store::Project>, bool, PromptRowCache&);
  friend store::DbResult<std::vector<store::Project>> list_projects_for_ai(store::Store&, PromptRowCache&);
  static constexpr std::uint32_t kNoProject = static_cast<std::uint32_t>(-1);

  struct Held {
    store::PromptSourceRow row;
    // What a handed-out list shows of the row: replaced, never changed, and
    // retired rather than freed while a list may still show it.
    std::unique_ptr<const TaskSummary> summary;
    const TitleKeys::Entry* keys = nullptr;
    std::uint32_t title = 0;  // keys->number, kept here so unreached rows are never looked into
    std::uint32_t slot = 0;   // into the per-capture marks
    std::uint32_t project = kNoProject;  // into projects_
    bool done = false;
    bool mcp = false;    // made by a coding agent
    bool dated = false;  // unfinished with a due date that is not blank: a focus pick candidate
  };
  // A row of the list order with what the pass over every row reads, so the
  // pass never looks into the rows themselves.
  struct Placed {
    Held* held;
    const TaskSummary* summary;
    std::uint32_t slot;
    std::uint32_t project;
    bool mcp;
  };
  // Unfinished rows with a due date: soonest first, ties in list order.
  struct DueOrder {
    using is_transparent = void;
    bool operator()(const Held* a, const Held* b) const;
    bool operator()(const Held* a, std::string_view due) const;
    bool operator()(std::string_view due, const Held* b) const;
  };
  // Finished rows with a completion time: newest first, ties in table order.
  struct CompletedOrder {
    bool operator()(const Held* a, const Held* b) const;
  };
  // Summaries taken out of the rows since some list was handed out. A list
  // holds the generation current when it was made, which holds every later
  // one, so whatever it may show lives as long as it does.
  struct Retired {
    std::vector<std::unique_ptr<const TaskSummary>> summaries;
    std::shared_ptr<Retired> next;
  };

  // Brings the rows up to date; inside one read of the store.
  store::DbResult<void> refresh(store::Store& store);
  store::DbResult<void> read_whole(store::Store& store);
  store::DbResult<void> read_changed(store::Store& store, const store::TaskChanges& changes);
  store::DbResult<bool> same_connection(store::Store& store);
  void place_projects();
  void forget_rows();
  Held* keep_row(std::unique_ptr<Held> held);  // files a readable row everywhere but the order
  void drop_row(Held& held);                   // takes a readable row out of everywhere but the order
  void retire(std::unique_ptr<const TaskSummary> summary);
  std::unique_ptr<const TaskSummary> summary_of(const Held& held) const;
  Placed placed(Held* held) const;
  void remove_from_order(std::span<Held* const> gone);
  void add_to_order(std::vector<Held*> added);
  // store::recently_done_ids from the kept rows, in the same order.
  store::DbResult<std::vector<std::string>> recently_done(store::Store& store) const;
  // The window's focus picks among the rows `listed` keeps, in pick order.
  template <class Listed>
  std::vector<Held*> focus_picks(std::string_view day, Listed listed) const;
  store::DbResult<PromptTasks> order_rows(store::Store& store, std::string_view day, std::string_view transcript,
                                          std::span<const AnswerPair> answers,
                                          std::span<const store::Project> projects, bool drop_agent_tasks);
  // The steps of order_rows, in the order it takes them, over what one
  // capture works out as it goes.
  struct Pass;
  struct ListedRows;
  store::DbResult<void> read_shown_projects(Pass& pass) const;
  void next_stamp();
  void pick_first_places(Pass& pass, std::string_view day, std::span<const std::string> recent);
  void mark_asked_rows(Pass& pass, std::string_view text);
  std::optional<named_project::NamedProject> focus_named_project(Pass& pass, std::string_view transcript,
                                                                 std::span<const store::Project> projects) const;
  void list_rows(Pass& pass) const;
  std::vector<const Held*> window_rows(const Pass& pass, bool named) const;
  store::DbResult<PromptTasks> read_window(store::Store& store, Pass& pass,
                                           std::optional<named_project::NamedProject> named,
                                           std::span<const Held* const> window) const;

  TitleKeys keys_;
  std::vector<store::PromptProject> projects_;
  std::unordered_map<std::string_view, std::uint32_t> project_index_;  // keys point into projects_
  std::vector<store::OpenTaskCounts> counts_;                          // by project, over readable rows
  std::unordered_map<std::string_view, std::unique_ptr<Held>> rows_;  // keys point into the rows' ids
  std::vector<Placed> order_;  // every readable row, unfinished first, newest created first, then table order
  // The readable rows of each title number, with what the rows the words
  // reach are looked at for.
  struct TitleRows {
    const TitleKeys::Entry* keys = nullptr;
    std::vector<Placed> rows;
  };
  std::vector<TitleRows> title_rows_;
  std::set<Held*, DueOrder> dated_;
  std::set<Held*, CompletedOrder> finished_;
  // Per-capture marks by slot: equal to stamp_ when set in this capture.
  std::vector<std::uint32_t> first_mark_, asked_mark_;
  std::vector<double> scores_;  // by slot, for rows asked for in this capture
  std::uint32_t stamp_ = 0;
  std::vector<std::uint32_t> free_slots_;
  std::uint32_t slots_ = 0;
  std::shared_ptr<Retired> retired_;
  std::size_t broken_ = 0;    // rows that could not be read; while any is held, every capture reads whole
  std::size_t odd_completed_ = 0;  // rows whose completed_at is not text; while any, the store picks the recent ones
  store::ChangeMark mark_ = 0;
  bool loaded_ = false;
  std::string file_;  // the database file the rows were read from
  std::int64_t token_;  // this cache's mark in the temporary schema of the connection it read
};

// read_prompt_tasks with the rows kept in `cache`: the same window, named
// project and list, from the rows written since the last call.
store::DbResult<PromptTasks> read_prompt_tasks(store::Store& store, std::string_view day, std::string_view transcript,
                                               std::span<const AnswerPair> answers,
                                               std::span<const store::Project> projects, bool drop_agent_tasks,
                                               PromptRowCache& cache);

// store::list_projects_for_ai with the open-task counts taken from the rows
// kept in `cache` (brought up to date first), which counts nothing over the
// tasks; while the cache holds a row it cannot read, the store counts.
store::DbResult<std::vector<store::Project>> list_projects_for_ai(store::Store& store, PromptRowCache& cache);

}  // namespace vantu::pipeline
