/*
 * Builds the task part of a prompt: the listed tasks in request order, the project the words name,
 * and a window of tasks read whole. One read_prompt_tasks lists the rows from the store on each
 * call; the other filters and orders rows kept in a PromptRowCache. Both finish in window_of. The
 * cache follows the store's change log and falls back to reading the whole table when that will
 * not do, and its caller holds one transaction so that log, rows and window agree.
 */
#include "app/capture/prompt_tasks.h"

#include <sqlite3.h>

#include <algorithm>

#include "core/store/prompt_window.h"
#include "shared/prompt_text_context.h"

namespace vantu::pipeline {
namespace {

// What the named project and the window read of an ordered row.
struct RowView {
  // Views into the caller's rows or the cache's, which must stay unchanged until window_of has
  // returned.
  std::string_view id, project_name, status, title;
};

// The named project, the window's pick and its rows read whole, from the
// rows in prompt order.
store::DbResult<PromptTasks> window_of(store::Store& store, std::string_view transcript,
                                       std::span<const store::Project> projects, const std::vector<RowView>& ordered) {
  PromptTasks out;
  out.named = named_project::find_named_project(transcript, projects, ordered);
  // Every ordered row is listed, not only the window, because the answer guards look up task ids
  // in the whole list.
  out.listed.reserve(ordered.size());
  for (const RowView& row : ordered) {
    out.listed.push_back({std::string(row.id), std::string(row.title), std::string(row.project_name)});
  }

  std::optional<prompt_text::FocusProject> focus;
  if (out.named) focus = prompt_text::FocusProject{out.named->name, static_cast<std::uint64_t>(out.named->open_tasks)};
  // The pick holds positions in `ordered`, not ids. The two functions tell it a row's project and
  // whether the row is unfinished.
  const prompt_text::WindowPick pick = prompt_text::pick_window(
      ordered, focus, [](const RowView& row) { return row.project_name; },
      [](const RowView& row) { return row.status != "done"; });
  out.window.reserve(pick.rows.size());
  for (std::size_t i : pick.rows) {
    auto task = store::get_task(store, ordered[i].id);
    if (!task) return std::unexpected(task.error());
    // A task that no longer exists is skipped, so the window can be shorter than the pick; a read
    // error fails the whole call.
    if (*task) out.window.push_back(std::move(**task));
  }
  return out;
}

// One snapshot of the store for the reads of a capture, so that the change
// log and the rows it names agree whoever writes meanwhile. Inside a
// caller's transaction that transaction is the snapshot.
class ReadSnapshot {
 public:
  // Ownership is settled once, here: SQLite does not nest BEGIN, so inside an open transaction
  // this object neither begins nor ends anything.
  explicit ReadSnapshot(store::Store& store) : store_(store), own_(!store.in_transaction()) {}
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  // Early returns between begin() and end() leave through here. After a successful end() no
  // transaction is open, and nothing is done.
  ~ReadSnapshot() {
    if (own_ && store_.in_transaction()) (void)store_.execute_batch("ROLLBACK");
  }
  bool own() const { return own_; }
  // A plain BEGIN is deferred in SQLite: it takes no write lock, and the first read fixes what the
  // snapshot sees.
  store::DbResult<void> begin() { return own_ ? store_.execute_batch("BEGIN") : store::DbResult<void>(); }
  store::DbResult<void> end() {
    if (!own_ || !store_.in_transaction()) return {};
    return store_.execute_batch("COMMIT");
  }

 private:
  store::Store& store_;
  bool own_;
};

}  // namespace

store::DbResult<PromptTasks> read_prompt_tasks(store::Store& store, std::string_view day, std::string_view transcript,
                                               std::span<const AnswerPair> answers,
                                               std::span<const store::Project> projects, bool drop_agent_tasks,
                                               TitleKeys& keys) {
  auto rows = store::list_prompt_rows(store, day);
  if (!rows) return std::unexpected(rows.error());
  // Dropped before ordering, so these tasks reach neither the list nor the window.
  if (drop_agent_tasks) std::erase_if(*rows, [](const store::PromptRow& r) { return r.origin == "mcp"; });

  std::vector<std::string_view> titles;
  titles.reserve(rows->size());
  for (const store::PromptRow& row : *rows) titles.emplace_back(row.title);
  // The result holds positions in `titles`, which match those in `rows`: an order of 2, 0, 1 puts
  // the third row first.
  const std::vector<std::size_t> order = request_order(join_transcript_and_answers(transcript, answers), titles, keys);
  std::vector<RowView> ordered;
  ordered.reserve(order.size());
  for (std::size_t i : order) {
    const store::PromptRow& row = (*rows)[i];
    ordered.push_back({row.id, row.project_name, row.status, row.title});
  }
  return window_of(store, transcript, projects, ordered);
}

namespace {

// The list order of held rows: unfinished first, newest created first, then
// table order.
template <class Held>
bool listed_before(const Held* a, const Held* b) {
  // When just one of the two is done, `a` comes first exactly if `b` is the done one.
  if (a->done != b->done) return b->done;
  if (a->row.created_at != b->row.created_at) return a->row.created_at > b->row.created_at;
  // The row id settles equal creation times, so the order is total and merging in changed rows
  // gives the same list as sorting everything.
  return a->row.rowid < b->row.rowid;
}

// The file behind the connection, which the kept rows belong to.
std::string connection_file(store::Store& store) {
  // A null name from SQLite is taken as an empty one.
  const char* name = sqlite3_db_filename(store.raw(), "main");
  return name ? std::string(name) : std::string();
}

}  // namespace

// Forgets the rows, the projects and the log position, so the next refresh reads the whole table.
// The title keys are left in place; read_whole trims them.
void PromptRowCache::clear() {
  rows_.clear();
  order_.clear();
  projects_.clear();
  project_index_.clear();
  broken_ = 0;
  odd_completed_ = 0;
  mark_ = 0;
  loaded_ = false;
  file_.clear();
}

// The project is held as a position in projects_, so this must run again for the kept rows
// whenever that list is replaced. An unknown project id gives kNoProject, and such a row is never
// shown.
void PromptRowCache::place_project(Held& held) const {
  auto found = project_index_.find(held.row.project_id);
  held.project = found == project_index_.end() ? kNoProject : found->second;
}

store::DbResult<void> PromptRowCache::read_whole(store::Store& store) {
  // The mark is read before the rows. A write landing between the two is then reported again by
  // the next change read; in the other order it would be missed.
  auto mark = store::task_change_mark(store);
  if (!mark) return std::unexpected(mark.error());
  auto rows = store::read_prompt_source_rows(store);
  if (!rows) return std::unexpected(rows.error());
  // Both reads are done before anything is cleared, so a failed read leaves the kept rows as they
  // were.
  rows_.clear();
  order_.clear();
  broken_ = 0;
  odd_completed_ = 0;
  // Trimmed while no kept row points at a key entry: the old rows are gone and the new ones take
  // their entries below.
  keys_.trim(rows->size());
  rows_.reserve(rows->size());
  order_.reserve(rows->size());
  for (store::PromptSourceRow& row : *rows) {
    auto held = std::make_unique<Held>();
    held->row = std::move(row);
    if (held->row.error) {
      // Kept apart under its row id; it has no usable id of its own.
      ++broken_;
      // The prefix keeps this key apart from ordinary ids: row 7 is filed under the byte 1
      // followed by "7".
      held->row.id = "\x01" + std::to_string(held->row.rowid);
    } else {
      // Set for each row that enters order_. read_changed relies on that, since it uses a null
      // pointer there as its removal mark.
      held->keys = &keys_.of(held->row.title);
      held->title = held->keys->number;
      held->done = held->row.status == "done";
      order_.push_back(held.get());
    }
    if (held->row.odd_completed) ++odd_completed_;
    place_project(*held);
    // Viewed before the pointer is moved. The row stays at its heap address, so the view still
    // holds afterwards.
    const std::string_view id = held->row.id;
    rows_.insert_or_assign(id, std::move(held));
  }
  std::ranges::sort(order_, listed_before<Held>);
  mark_ = *mark;
  loaded_ = true;
  file_ = connection_file(store);
  return {};
}

store::DbResult<void> PromptRowCache::read_changed(store::Store& store, const store::TaskChanges& changes) {
  // Keeps the removed rows alive until order_ has been swept: order_ holds bare pointers to them,
  // and the sweep reads their `keys`.
  std::vector<std::unique_ptr<Held>> fresh;
  bool removed = false;
  for (const std::string& id : changes.ids) {
    if (auto held = rows_.find(id); held != rows_.end()) {
      held->second->keys = nullptr;  // marks it for removal from the order
      if (held->second->row.odd_completed) --odd_completed_;
      fresh.push_back(std::move(held->second));
      rows_.erase(held);
      removed = true;
    }
  }
  // One pass removes all marked rows and leaves the rest in their sorted order, which the merge
  // below needs.
  if (removed) std::erase_if(order_, [](const Held* h) { return h->keys == nullptr; });
  fresh.clear();

  std::vector<Held*> added;
  for (const std::string& id : changes.ids) {
    auto row = store::read_prompt_source_row(store, id);
    // Returning here leaves the changed rows partly taken out; read_prompt_tasks clears the cache
    // whenever a refresh fails.
    if (!row) return std::unexpected(row.error());
    // The id is in the log but the row is gone: it was deleted, and its kept copy has already been
    // removed above.
    if (!*row) continue;
    // An unreadable row cannot be placed in the order, so everything is read again. That rebuilds
    // the counters too, whatever this loop had already changed.
    if ((*row)->error) return read_whole(store);
    auto held = std::make_unique<Held>(Held{.row = std::move(**row)});
    held->keys = &keys_.of(held->row.title);
    held->title = held->keys->number;
    held->done = held->row.status == "done";
    if (held->row.odd_completed) ++odd_completed_;
    place_project(*held);
    added.push_back(held.get());
    const std::string_view key = held->row.id;
    rows_.insert_or_assign(key, std::move(held));
  }
  // Only the changed rows are sorted, then merged into the kept ones. With 5 changes among 1,000
  // rows, 5 are sorted and one merge places them. Both parts must follow listed_before, or the
  // merge result is not ordered.
  std::ranges::sort(added, listed_before<Held>);
  const std::size_t kept = order_.size();
  order_.insert(order_.end(), added.begin(), added.end());
  std::inplace_merge(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(kept), order_.end(),
                     listed_before<Held>);
  // Moved on last, once all changes are in.
  mark_ = changes.mark;
  return {};
}

store::DbResult<std::vector<std::string>> PromptRowCache::recently_done(store::Store& store) const {
  // A row the kept copy cannot compare as the store does: ask the store.
  if (broken_ > 0 || odd_completed_ > 0) return store::recently_done_ids(store);
  auto cutoff = store::recently_done_cutoff(store);
  if (!cutoff) return std::unexpected(cutoff.error());
  // Unfinished rows come first in the order, so the finished ones are its tail.
  auto done = std::ranges::find_if(order_, [](const Held* h) { return h->done; });
  std::vector<const Held*> recent;
  for (auto it = done; it != order_.end(); ++it) {
    const Held* h = *it;
    // The test for a completion time comes first, as the comparison reads through the optional,
    // and the project test guards the index into projects_. A time equal to the cutoff still
    // counts.
    if (h->row.completed_at && *h->row.completed_at >= *cutoff && h->project != kNoProject &&
        projects_[h->project].live) {
      recent.push_back(h);
    }
  }
  // Newest first, ties in table order, as the store sorts a table scan.
  auto newer = [](const Held* a, const Held* b) {
    if (*a->row.completed_at != *b->row.completed_at) return *a->row.completed_at > *b->row.completed_at;
    return a->row.rowid < b->row.rowid;
  };
  // The sort needs no more than the first n places in order; with fewer recent rows than the
  // limit, n is their number.
  const std::size_t n = std::min(recent.size(), store::kRecentlyDoneLimit);
  std::ranges::partial_sort(recent, recent.begin() + static_cast<std::ptrdiff_t>(n), newer);
  std::vector<std::string> ids;
  ids.reserve(n);
  for (std::size_t i = 0; i < n; ++i) ids.push_back(recent[i]->row.id);
  return ids;
}

store::DbResult<void> PromptRowCache::refresh(store::Store& store) {
  auto projects = store::read_prompt_projects(store);
  if (!projects) return std::unexpected(projects.error());
  // Compared in order as well as by content, because the rows hold positions in this list. Two
  // projects changing places therefore counts as a change.
  const bool same_projects = std::ranges::equal(*projects, projects_, [](const auto& a, const auto& b) {
    return a.id == b.id && a.name == b.name && a.shown == b.shown && a.live == b.live &&
           a.error.has_value() == b.error.has_value();
  });
  if (!same_projects) {
    projects_ = std::move(*projects);
    project_index_.clear();
    for (std::size_t i = 0; i < projects_.size(); ++i) project_index_.emplace(projects_[i].id, i);
    // The old positions mean nothing in the new list, so each kept row is placed again, including
    // those the change log does not mention.
    for (auto& [id, held] : rows_) place_project(*held);
  }

  // Reasons to read whole: nothing loaded yet, another database file, a kept row that could not be
  // read, or title keys due for trimming. An unreadable row is filed under a made-up key, so an id
  // from the log would not find it.
  if (!loaded_ || file_ != connection_file(store) || broken_ > 0 || keys_.wants_trim(rows_.size())) {
    return read_whole(store);
  }
  // Past a sixteenth of the rows, one read of the table costs less.
  auto changes = store::tasks_changed_since(store, mark_, std::max<std::size_t>(256, rows_.size() / 16));
  // The limit passed above works out at 625 changes for 10,000 kept rows, and at 256 for 4,096
  // rows or fewer.
  if (!changes) return std::unexpected(changes.error());
  if (changes->lost) return read_whole(store);
  return read_changed(store, *changes);
}

store::DbResult<PromptTasks> read_prompt_tasks(store::Store& store, std::string_view day, std::string_view transcript,
                                               std::span<const AnswerPair> answers,
                                               std::span<const store::Project> projects, bool drop_agent_tasks,
                                               PromptRowCache& cache) {
  // Begun before the refresh, so that the change log, the recent ids and the window's full tasks
  // are read from the same state.
  ReadSnapshot snapshot(store);
  if (auto begun = snapshot.begin(); !begun) return std::unexpected(begun.error());
  if (auto fresh = cache.refresh(store); !fresh) {
    // A refresh can stop halfway through its changes; an emptied cache makes the next call read
    // everything.
    cache.clear();
    return std::unexpected(fresh.error());
  }
  auto recent = cache.recently_done(store);
  if (!recent) return std::unexpected(recent.error());

  using Held = PromptRowCache::Held;
  auto shown = [&](const Held& held) {
    return held.project != PromptRowCache::kNoProject && cache.projects_[held.project].shown;
  };
  if (cache.broken_ > 0) {
    for (const auto& [id, held] : cache.rows_) {
      // An unreadable row fails the call only if its project is shown; in a hidden project it
      // would not have been listed anyway.
      if (held->row.error && shown(*held)) return std::unexpected(*held->row.error);
    }
  }
  std::vector<const Held*> rows;
  rows.reserve(cache.order_.size());
  for (const Held* held : cache.order_) {
    if (!shown(*held)) continue;
    // Tested per row, so an unreadable project matters only once a shown task belongs to it.
    if (cache.projects_[held->project].error) return std::unexpected(*cache.projects_[held->project].error);
    if (drop_agent_tasks && held->row.origin == "mcp") continue;
    rows.push_back(held);
  }
  // Rearranges `rows` before the three lists below are filled, since request_order's positions are
  // used to index `rows` afterwards.
  store::put_first_places(rows, day, *recent, [](const Held* h) {
    return store::FirstPlaceFields{.id = h->row.id, .status = h->row.status, .due_date = &h->row.due_date};
  });

  std::vector<std::string_view> titles;
  std::vector<const TitleKeys::Entry*> entries;
  std::vector<std::uint32_t> numbers;
  titles.reserve(rows.size());
  entries.reserve(rows.size());
  numbers.reserve(rows.size());
  // Position i in titles, entries and numbers must mean the same task as rows[i], so the three are
  // filled together.
  for (const Held* held : rows) {
    titles.emplace_back(held->row.title);
    entries.push_back(held->keys);
    numbers.push_back(held->title);
  }
  // The kept keys and title numbers go along, so they are at hand without looking each title up
  // again.
  const std::vector<std::size_t> order =
      request_order(join_transcript_and_answers(transcript, answers), titles, entries, numbers, cache.keys_);
  std::vector<RowView> ordered;
  ordered.reserve(order.size());
  for (std::size_t i : order) {
    const Held& held = *rows[i];
    ordered.push_back({held.row.id, cache.projects_[held.project].name, held.row.status, held.row.title});
  }
  auto out = window_of(store, transcript, projects, ordered);
  // The snapshot's destructor rolls back on this path; the refreshed cache is kept.
  if (!out) return out;
  // Rows read inside a caller's transaction may yet be rolled back, and the
  // log's numbers with them: the next capture reads whole.
  if (!snapshot.own()) cache.loaded_ = false;
  // A failed commit is returned as an error, even though the answer is already complete.
  if (auto ended = snapshot.end(); !ended) return std::unexpected(ended.error());
  return out;
}

}  // namespace vantu::pipeline
