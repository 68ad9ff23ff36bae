#include "app/capture/run/prompt_tasks.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "core/store/prompt_window.h"
#include "shared/prompt_text_context.h"

namespace vantu::pipeline {
namespace {

// What the named project and the window read of an ordered row.
struct RowView {
  std::string_view id, project_name, status, title;
  bool agent = false;
};

// The named project, the window's pick and its rows read whole, from the
// rows in prompt order.
store::DbResult<PromptTasks> window_of(store::Store& store, std::string_view transcript,
                                       std::span<const store::Project> projects, const std::vector<RowView>& ordered) {
  PromptTasks out;
  out.named = named_project::find_named_project(transcript, projects, ordered);
  std::vector<TaskSummary> listed;
  listed.reserve(ordered.size());
  for (const RowView& row : ordered) {
    listed.push_back({std::string(row.id), std::string(row.title), std::string(row.project_name), row.agent});
  }
  out.listed = TaskList::owning(std::move(listed));

  std::optional<prompt_text::FocusProject> focus;
  if (out.named) focus = prompt_text::FocusProject{out.named->name, static_cast<std::uint64_t>(out.named->open_tasks)};
  const prompt_text::WindowPick pick = prompt_text::pick_window(
      ordered, focus, [](const RowView& row) { return row.project_name; },
      [](const RowView& row) { return row.status != "done"; });
  out.window.reserve(pick.rows.size());
  for (std::size_t i : pick.rows) {
    auto task = store::get_task(store, ordered[i].id);
    if (!task) return std::unexpected(task.error());
    if (*task) out.window.push_back(std::move(**task));
  }
  return out;
}

// One snapshot of the store for the reads of a capture, so that the change
// log and the rows it names agree whoever writes meanwhile. Inside a
// caller's transaction that transaction is the snapshot.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(store::Store& store) : store_(store), own_(!store.in_transaction()) {}
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  ~ReadSnapshot() {
    if (own_ && store_.in_transaction()) (void)store_.execute_batch("ROLLBACK");
  }
  bool own() const { return own_; }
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
  std::uint64_t agents_left_out = 0;
  if (drop_agent_tasks) {
    agents_left_out = static_cast<std::uint64_t>(std::ranges::count_if(
        *rows, [](const store::PromptRow& r) { return r.origin == "mcp" && r.status != "done"; }));
    std::erase_if(*rows, [](const store::PromptRow& r) { return r.origin == "mcp"; });
  }

  std::vector<std::string_view> titles;
  titles.reserve(rows->size());
  for (const store::PromptRow& row : *rows) titles.emplace_back(row.title);
  const std::vector<std::size_t> order = request_order(join_transcript_and_answers(transcript, answers), titles, keys);
  std::vector<RowView> ordered;
  ordered.reserve(order.size());
  for (std::size_t i : order) {
    const store::PromptRow& row = (*rows)[i];
    ordered.push_back({row.id, row.project_name, row.status, row.title, row.origin == "mcp"});
  }
  auto out = window_of(store, transcript, projects, ordered);
  if (out) out->agents_left_out = agents_left_out;
  return out;
}

namespace {

// The list order of held rows: unfinished first, newest created first, then
// table order.
template <class Held>
bool listed_before(const Held* a, const Held* b) {
  if (a->done != b->done) return b->done;
  if (a->row.created_at != b->row.created_at) return a->row.created_at > b->row.created_at;
  return a->row.rowid < b->row.rowid;
}

// The file behind the connection, which the kept rows belong to.
std::string connection_file(store::Store& store) {
  const char* name = sqlite3_db_filename(store.raw(), "main");
  return name ? std::string(name) : std::string();
}

// The temporary table that marks a connection as one a cache has read: no
// other connection has it, whatever file it opened.
std::string connection_mark(std::int64_t token) { return "vantu_prompt_rows_" + std::to_string(token); }

std::atomic<std::int64_t> next_token{1};

}  // namespace

// What a handed-out list holds: its order, and the retired summaries it may
// still show.
struct PromptRowCache::ListedRows {
  std::vector<const TaskSummary*> rows;
  std::shared_ptr<const void> retired;
};

// What one capture's order works out, step by step.
struct PromptRowCache::Pass {
  // An asked-for row with its score.
  struct Asked {
    double score;
    const Held* held;
  };

  bool drop_agent_tasks = false;
  std::vector<std::uint8_t> shown;  // by project
  std::vector<std::uint8_t> focus;  // by project: those of the named project
  std::vector<Held*> first;         // the first places, listed rows only
  std::size_t asked_count = 0;
  // The list's pieces: the asked-for rows, best first once sorted; the
  // first places not asked for; how many asked-for rows go first; the rows
  // between those the window can take.
  std::vector<Asked> asked;
  std::vector<const Held*> first_rest;
  std::size_t lifted = 0;
  std::vector<const Held*> middle_pick;
  std::shared_ptr<ListedRows> hold;

  bool listed(std::uint32_t project, bool mcp) const {
    return project != kNoProject && shown[project] && !(drop_agent_tasks && mcp);
  }
  bool lists(const Held& h) const { return !h.row.error && listed(h.project, h.mcp); }
  bool shows(const Held& h) const { return !h.row.error && h.project != kNoProject && shown[h.project]; }
};

bool PromptRowCache::DueOrder::operator()(const Held* a, const Held* b) const {
  if (*a->row.due_date != *b->row.due_date) return *a->row.due_date < *b->row.due_date;
  return listed_before(a, b);
}
bool PromptRowCache::DueOrder::operator()(const Held* a, std::string_view due) const {
  return std::string_view(*a->row.due_date) < due;
}
bool PromptRowCache::DueOrder::operator()(std::string_view due, const Held* b) const {
  return due < std::string_view(*b->row.due_date);
}

bool PromptRowCache::CompletedOrder::operator()(const Held* a, const Held* b) const {
  if (*a->row.completed_at != *b->row.completed_at) return *a->row.completed_at > *b->row.completed_at;
  return a->row.rowid < b->row.rowid;
}

PromptRowCache::PromptRowCache() : retired_(std::make_shared<Retired>()), token_(next_token++) {}

// Lists handed out may outlive the cache: their summaries go to them. With
// none out, the rows go with the members, and the cache (dropped with the
// program's state at its end) spends nothing on forgetting them one by one.
PromptRowCache::~PromptRowCache() {
  if (retired_.use_count() == 1) {
    // As in retire: the lists' last reads come before the frees.
    std::atomic_thread_fence(std::memory_order_acquire);
    return;
  }
  for (auto& [id, held] : rows_) retired_->summaries.push_back(std::move(held->summary));
}

void PromptRowCache::clear() {
  forget_rows();
  projects_.clear();
  project_index_.clear();
  counts_.clear();
  mark_ = 0;
  loaded_ = false;
  file_.clear();
}

void PromptRowCache::retire(std::unique_ptr<const TaskSummary> summary) {
  if (!summary) return;
  // Only this cache hands out the generation, under its callers' lock, so a
  // count of one means no list holds it any more: the summary goes now. The
  // fence orders the lists' last reads before the release here.
  if (retired_.use_count() == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);
    return;
  }
  retired_->summaries.push_back(std::move(summary));
}

void PromptRowCache::forget_rows() {
  for (auto& [id, held] : rows_) retire(std::move(held->summary));
  dated_.clear();
  finished_.clear();
  title_rows_.clear();
  order_.clear();
  rows_.clear();
  free_slots_.clear();
  slots_ = 0;
  broken_ = 0;
  odd_completed_ = 0;
  counts_.assign(projects_.size(), {});
}

std::unique_ptr<const TaskSummary> PromptRowCache::summary_of(const Held& held) const {
  return std::make_unique<const TaskSummary>(TaskSummary{
      held.row.id, held.row.title, held.project == kNoProject ? std::string() : projects_[held.project].name,
      held.mcp});
}

PromptRowCache::Placed PromptRowCache::placed(Held* held) const {
  return Placed{held, held->summary.get(), held->slot, held->project, held->mcp};
}

PromptRowCache::Held* PromptRowCache::keep_row(std::unique_ptr<Held> held) {
  Held* h = held.get();
  h->keys = &keys_.of(h->row.title);
  h->title = h->keys->number;
  h->done = h->row.status == "done";
  h->mcp = h->row.origin == "mcp";
  h->dated = !h->done && h->row.due_date && !store::detail::blank(*h->row.due_date);
  auto project = project_index_.find(h->row.project_id);
  h->project = project == project_index_.end() ? kNoProject : project->second;
  h->summary = summary_of(*h);
  if (!free_slots_.empty()) {
    h->slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    h->slot = slots_++;
    first_mark_.resize(slots_, 0);
    asked_mark_.resize(slots_, 0);
    scores_.resize(slots_, 0);
  }
  if (title_rows_.size() <= h->title) title_rows_.resize(h->title + 1);
  title_rows_[h->title].keys = h->keys;
  title_rows_[h->title].rows.push_back(placed(h));
  if (h->dated) dated_.insert(h);
  if (h->done && h->row.completed_at) finished_.insert(h);
  if (h->row.odd_completed) ++odd_completed_;
  if (h->project != kNoProject && !h->done) {
    ++counts_[h->project].open;
    if (h->mcp) ++counts_[h->project].open_by_agent;
  }
  const std::string_view id = h->row.id;
  rows_.insert_or_assign(id, std::move(held));
  return h;
}

void PromptRowCache::drop_row(Held& held) {
  std::vector<Placed>& same_title = title_rows_[held.title].rows;
  if (auto it = std::ranges::find(same_title, &held, &Placed::held); it != same_title.end()) {
    *it = same_title.back();
    same_title.pop_back();
  }
  if (held.dated) dated_.erase(&held);
  if (held.done && held.row.completed_at) finished_.erase(&held);
  if (held.row.odd_completed) --odd_completed_;
  if (held.project != kNoProject && !held.done) {
    --counts_[held.project].open;
    if (held.mcp) --counts_[held.project].open_by_agent;
  }
  retire(std::move(held.summary));
  free_slots_.push_back(held.slot);
}

void PromptRowCache::remove_from_order(std::span<Held* const> gone) {
  if (gone.empty()) return;
  std::vector<std::size_t> at;
  at.reserve(gone.size());
  for (Held* h : gone) {
    auto it = std::lower_bound(order_.begin(), order_.end(), h,
                               [](const Placed& p, const Held* x) { return listed_before(p.held, x); });
    if (it == order_.end() || it->held != h) {
      it = std::ranges::find_if(order_, [&](const Placed& p) { return p.held == h; });
    }
    at.push_back(static_cast<std::size_t>(it - order_.begin()));
  }
  std::ranges::sort(at);
  std::size_t to = at.front();
  for (std::size_t k = 0; k < at.size(); ++k) {
    const std::size_t until = k + 1 < at.size() ? at[k + 1] : order_.size();
    for (std::size_t from = at[k] + 1; from < until; ++from) order_[to++] = order_[from];
  }
  order_.resize(to);
}

void PromptRowCache::add_to_order(std::vector<Held*> added) {
  if (added.empty()) return;
  std::ranges::sort(added, listed_before<Held>);
  auto before = [](const Held* h, const Placed& p) { return listed_before(h, p.held); };
  if (added.size() == 1) {
    order_.insert(std::upper_bound(order_.begin(), order_.end(), added.front(), before), placed(added.front()));
    return;
  }
  // Past one row, one pass that copies the order once.
  std::vector<Placed> merged;
  merged.reserve(order_.size() + added.size());
  auto from = order_.begin();
  for (Held* h : added) {
    auto at = std::upper_bound(from, order_.end(), h, before);
    merged.insert(merged.end(), from, at);
    merged.push_back(placed(h));
    from = at;
  }
  merged.insert(merged.end(), from, order_.end());
  order_ = std::move(merged);
}

void PromptRowCache::place_projects() {
  project_index_.clear();
  for (std::size_t i = 0; i < projects_.size(); ++i) {
    project_index_.emplace(projects_[i].id, static_cast<std::uint32_t>(i));
  }
  counts_.assign(projects_.size(), {});
  for (auto& [id, held] : rows_) {
    auto project = project_index_.find(held->row.project_id);
    held->project = project == project_index_.end() ? kNoProject : project->second;
    if (held->row.error) continue;
    if (held->project != kNoProject && !held->done) {
      ++counts_[held->project].open;
      if (held->mcp) ++counts_[held->project].open_by_agent;
    }
    const std::string_view name = held->project == kNoProject ? std::string_view() : projects_[held->project].name;
    if (held->summary->project != name) {
      retire(std::move(held->summary));
      held->summary = summary_of(*held);
    }
  }
  for (Placed& p : order_) p = placed(p.held);
  for (TitleRows& same_title : title_rows_) {
    for (Placed& p : same_title.rows) p = placed(p.held);
  }
}

store::DbResult<void> PromptRowCache::read_whole(store::Store& store) {
  auto mark = store::task_change_mark(store);
  if (!mark) return std::unexpected(mark.error());
  auto rows = store::read_prompt_source_rows(store);
  if (!rows) return std::unexpected(rows.error());
  forget_rows();
  keys_.trim(rows->size());
  rows_.reserve(rows->size());
  order_.reserve(rows->size());
  for (store::PromptSourceRow& row : *rows) {
    // Filing a row works out its title's keys: over every row, long enough
    // that the end must not wait on it.
    if (store.read_stop_requested()) return std::unexpected(store::read_stopped_error());
    auto held = std::make_unique<Held>();
    held->row = std::move(row);
    if (!held->row.error) {
      order_.push_back(placed(keep_row(std::move(held))));
      continue;
    }
    // Kept apart under its row id; it has no usable id of its own, and
    // counts only through its project.
    ++broken_;
    // Built by appending: GCC 12 warns falsely (-Wstringop-overflow) on a
    // literal put before a string.
    held->row.id.assign(1, '\x01');
    held->row.id += std::to_string(held->row.rowid);
    auto project = project_index_.find(held->row.project_id);
    held->project = project == project_index_.end() ? kNoProject : project->second;
    const std::string_view id = held->row.id;
    rows_.insert_or_assign(id, std::move(held));
  }
  std::ranges::sort(order_, [](const Placed& a, const Placed& b) { return listed_before(a.held, b.held); });
  mark_ = *mark;
  loaded_ = true;
  file_ = connection_file(store);
  // A connection that cannot take the mark is read whole every time.
  const std::string table = connection_mark(token_);
  if (store.execute_batch("CREATE TEMP TABLE IF NOT EXISTS " + table + " (read INTEGER)")) {
    (void)store.execute_batch("INSERT INTO temp." + table + " (read) VALUES (1)");
  }
  return {};
}

store::DbResult<bool> PromptRowCache::same_connection(store::Store& store) {
  auto found = store::query_optional(store, "SELECT 1 FROM temp.sqlite_master WHERE type = 'table' AND name = ?1",
                                     store::read_int64, connection_mark(token_));
  if (!found) return std::unexpected(found.error());
  return found->has_value();
}

store::DbResult<void> PromptRowCache::read_changed(store::Store& store, const store::TaskChanges& changes) {
  // Rows read whole while any row is broken, so every changed row held is
  // a readable one.
  std::vector<Held*> gone;
  std::vector<std::unique_ptr<Held>> dropped;
  for (const std::string& id : changes.ids) {
    if (auto held = rows_.find(id); held != rows_.end()) {
      gone.push_back(held->second.get());
      dropped.push_back(std::move(held->second));
      rows_.erase(held);
    }
  }
  remove_from_order(gone);
  for (Held* h : gone) drop_row(*h);
  dropped.clear();

  std::vector<Held*> added;
  for (const std::string& id : changes.ids) {
    if (store.read_stop_requested()) return std::unexpected(store::read_stopped_error());
    auto row = store::read_prompt_source_row(store, id);
    if (!row) return std::unexpected(row.error());
    if (!*row) continue;
    if ((*row)->error) return read_whole(store);
    auto held = std::make_unique<Held>();
    held->row = std::move(**row);
    added.push_back(keep_row(std::move(held)));
  }
  add_to_order(std::move(added));
  mark_ = changes.mark;
  return {};
}

store::DbResult<std::vector<std::string>> PromptRowCache::recently_done(store::Store& store) const {
  // A row the kept copy cannot compare as the store does: ask the store.
  if (broken_ > 0 || odd_completed_ > 0) return store::recently_done_ids(store);
  auto cutoff = store::recently_done_cutoff(store);
  if (!cutoff) return std::unexpected(cutoff.error());
  // Newest first, ties in table order, as the store sorts a table scan.
  std::vector<std::string> ids;
  for (const Held* h : finished_) {
    if (*h->row.completed_at < *cutoff || ids.size() == store::kRecentlyDoneLimit) break;
    if (h->project != kNoProject && projects_[h->project].live) ids.push_back(h->row.id);
  }
  return ids;
}

template <class Listed>
std::vector<PromptRowCache::Held*> PromptRowCache::focus_picks(std::string_view day, Listed listed) const {
  // The picks are at most ten of the soonest upcoming and at most ten of the
  // latest overdue rows, so those are the only ones pick_focus_tasks needs;
  // given in list order, its stable sorts keep the ties as over every row.
  const std::string_view date = store::detail::date_of_label(day);
  std::vector<Held*> candidates;
  const auto split = dated_.lower_bound(date);
  std::size_t upcoming = 0;
  for (auto it = split; it != dated_.end() && upcoming < store::kFocusPicks; ++it) {
    if (!listed(**it)) continue;
    candidates.push_back(*it);
    ++upcoming;
  }
  // Overdue ones latest first, each day's ties from its first in list order.
  std::size_t overdue = 0;
  for (auto end = split; end != dated_.begin() && overdue < store::kFocusPicks;) {
    const auto day_start = dated_.lower_bound(std::string_view(*(*std::prev(end))->row.due_date));
    for (auto it = day_start; it != end && overdue < store::kFocusPicks; ++it) {
      if (!listed(**it)) continue;
      candidates.push_back(*it);
      ++overdue;
    }
    end = day_start;
  }
  std::ranges::sort(candidates, listed_before<Held>);
  std::vector<store::DatedEntry> dated;
  dated.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) dated.push_back({i, *candidates[i]->row.due_date});
  std::vector<Held*> picks;
  for (std::size_t i : store::pick_focus_tasks(dated, day)) picks.push_back(candidates[i]);
  return picks;
}

store::DbResult<void> PromptRowCache::refresh(store::Store& store) {
  // Summaries retired from here on may show in a list handed out before:
  // they go to a new generation, which that list's generation holds.
  if (retired_.use_count() > 1) {
    auto fresh = std::make_shared<Retired>();
    retired_->next = fresh;
    retired_ = std::move(fresh);
  }
  auto projects = store::read_prompt_projects(store);
  if (!projects) return std::unexpected(projects.error());
  const bool same_projects = std::ranges::equal(*projects, projects_, [](const auto& a, const auto& b) {
    return a.id == b.id && a.name == b.name && a.shown == b.shown && a.live == b.live &&
           a.error.has_value() == b.error.has_value();
  });
  if (!same_projects) {
    projects_ = std::move(*projects);
    place_projects();
  }

  if (!loaded_ || file_ != connection_file(store) || broken_ > 0 || keys_.wants_trim(rows_.size())) {
    return read_whole(store);
  }
  // Another connection, even on the same file name, may hold another file.
  auto same = same_connection(store);
  if (!same) return std::unexpected(same.error());
  if (!*same) return read_whole(store);
  // Past a sixteenth of the rows, one read of the table costs less.
  auto changes = store::tasks_changed_since(store, mark_, std::max<std::size_t>(256, rows_.size() / 16));
  if (!changes) return std::unexpected(changes.error());
  if (changes->lost) return read_whole(store);
  return read_changed(store, *changes);
}

store::DbResult<PromptTasks> PromptRowCache::order_rows(store::Store& store, std::string_view day,
                                                        std::string_view transcript,
                                                        std::span<const AnswerPair> answers,
                                                        std::span<const store::Project> projects,
                                                        bool drop_agent_tasks) {
  auto recent = recently_done(store);
  if (!recent) return std::unexpected(recent.error());
  Pass pass;
  pass.drop_agent_tasks = drop_agent_tasks;
  if (auto readable = read_shown_projects(pass); !readable) return std::unexpected(readable.error());
  next_stamp();
  pick_first_places(pass, day, *recent);
  mark_asked_rows(pass, join_transcript_and_answers(transcript, answers));
  auto named = focus_named_project(pass, transcript, projects);
  list_rows(pass);
  const std::vector<const Held*> window = window_rows(pass, named.has_value());
  return read_window(store, pass, std::move(named), window);
}

store::DbResult<void> PromptRowCache::read_shown_projects(Pass& pass) const {
  pass.shown.assign(projects_.size(), 0);
  bool shown_unreadable = false;
  for (std::size_t i = 0; i < projects_.size(); ++i) {
    pass.shown[i] = projects_[i].shown;
    shown_unreadable = shown_unreadable || (projects_[i].shown && projects_[i].error);
  }
  if (broken_ > 0) {
    for (const auto& [id, held] : rows_) {
      if (held->row.error && held->project != kNoProject && pass.shown[held->project]) {
        return std::unexpected(*held->row.error);
      }
    }
  }
  // A shown project whose name cannot be read fails the capture at its first row.
  if (shown_unreadable) {
    for (const Placed& p : order_) {
      if (p.project != kNoProject && pass.shown[p.project] && projects_[p.project].error) {
        return std::unexpected(*projects_[p.project].error);
      }
    }
  }
  return {};
}

void PromptRowCache::next_stamp() {
  if (++stamp_ == 0) {
    std::ranges::fill(first_mark_, 0);
    std::ranges::fill(asked_mark_, 0);
    stamp_ = 1;
  }
}

void PromptRowCache::pick_first_places(Pass& pass, std::string_view day, std::span<const std::string> recent) {
  // The focus picks, then the recently finished. They are chosen among the
  // agents' tasks too, which are left out afterwards.
  pass.first = focus_picks(day, [&](const Held& h) { return pass.shows(h); });
  for (const std::string& id : recent) {
    auto found = rows_.find(id);
    if (found == rows_.end() || !pass.shows(*found->second)) continue;
    Held* h = found->second.get();
    if (std::ranges::find(pass.first, h) == pass.first.end()) pass.first.push_back(h);
  }
  std::erase_if(pass.first, [&](const Held* h) { return !pass.lists(*h); });
  for (const Held* h : pass.first) first_mark_[h->slot] = stamp_;
}

void PromptRowCache::mark_asked_rows(Pass& pass, std::string_view text) {
  // The rows the words reach, and which of those they ask for. A word's
  // weight counts the listed rows holding it, all of which it reaches.
  HeardText heard(text, keys_);
  std::vector<const TitleRows*> reached;
  std::vector<std::uint32_t> frequency(keys_.key_count(), 0);
  for (std::uint32_t title : heard.reached()) {
    if (title >= title_rows_.size()) continue;
    const TitleRows& same_title = title_rows_[title];
    std::uint32_t rows = 0;
    for (const Placed& p : same_title.rows) rows += pass.listed(p.project, p.mcp) ? 1 : 0;
    if (rows == 0) continue;
    reached.push_back(&same_title);
    for (KeyId id : same_title.keys->distinct) {
      if (heard.weighs(id)) frequency[id] += rows;
    }
  }
  for (const TitleRows* same_title : reached) {
    // Rows of one title are asked for alike.
    if (!heard.asks_for(*same_title->keys, same_title->keys->text)) continue;
    const double score = heard.score(*same_title->keys, frequency);
    for (const Placed& p : same_title->rows) {
      if (!pass.listed(p.project, p.mcp)) continue;
      asked_mark_[p.slot] = stamp_;
      scores_[p.slot] = score;
      ++pass.asked_count;
    }
  }
}

std::optional<named_project::NamedProject> PromptRowCache::focus_named_project(
    Pass& pass, std::string_view transcript, std::span<const store::Project> projects) const {
  std::vector<std::string_view> names;
  names.reserve(projects.size());
  for (const store::Project& project : projects) names.emplace_back(project.name);
  std::optional<named_project::NamedProject> named;
  pass.focus.assign(projects_.size(), 0);
  if (auto name = named_project::match_project_name(transcript, names)) {
    named = named_project::NamedProject{*name, 0};
    for (std::size_t i = 0; i < projects_.size(); ++i) {
      if (projects_[i].name != *name) continue;
      pass.focus[i] = 1;
      if (pass.shown[i]) {
        named->open_tasks += counts_[i].open - (pass.drop_agent_tasks ? counts_[i].open_by_agent : 0);
      }
    }
  }
  return named;
}

void PromptRowCache::list_rows(Pass& pass) const {
  // The first asked-for rows, the first places not asked for, every other
  // listed row in list order, then the rest of the asked-for rows;
  // asked-for rows keep the order the first places give them among equal
  // scores.
  pass.asked.reserve(pass.asked_count);
  for (const Held* h : pass.first) {
    if (asked_mark_[h->slot] == stamp_) {
      pass.asked.push_back({scores_[h->slot], h});
    } else {
      pass.first_rest.push_back(h);
    }
  }
  pass.lifted = std::min(pass.asked_count, kLiftedTasks);
  pass.hold = std::make_shared<ListedRows>();
  pass.hold->retired = retired_;
  std::vector<const TaskSummary*>& rows = pass.hold->rows;
  rows.reserve(order_.size());
  rows.resize(pass.lifted + pass.first_rest.size());
  // The window takes the focus project's first rows and the first others;
  // of the rows in between these are the only ones it can take.
  std::size_t middle_focus = 0;
  std::size_t middle_others = 0;
  for (const Placed& p : order_) {
    if (!pass.listed(p.project, p.mcp) || first_mark_[p.slot] == stamp_) continue;
    if (asked_mark_[p.slot] == stamp_) {
      pass.asked.push_back({scores_[p.slot], p.held});
      continue;
    }
    rows.push_back(p.summary);
    std::size_t& taken = pass.focus[p.project] ? middle_focus : middle_others;
    if (taken < (pass.focus[p.project] ? prompt_text::kFocusRows : prompt_text::kWindowRows)) {
      pass.middle_pick.push_back(p.held);
      ++taken;
    }
  }
  std::ranges::stable_sort(pass.asked, [](const Pass::Asked& a, const Pass::Asked& b) { return a.score > b.score; });
  for (std::size_t k = 0; k < pass.lifted; ++k) rows[k] = pass.asked[k].held->summary.get();
  for (std::size_t k = 0; k < pass.first_rest.size(); ++k) {
    rows[pass.lifted + k] = pass.first_rest[k]->summary.get();
  }
  for (std::size_t k = pass.lifted; k < pass.asked.size(); ++k) rows.push_back(pass.asked[k].held->summary.get());
}

std::vector<const PromptRowCache::Held*> PromptRowCache::window_rows(const Pass& pass, bool named) const {
  // prompt_text::pick_window over the list: without a focus its first rows,
  // with one the focus project's first rows and then the first others.
  std::vector<const Held*> focus_rows;
  std::vector<const Held*> other_rows;
  auto offer = [&](const Held* h) {
    if (pass.focus[h->project]) {
      if (focus_rows.size() < prompt_text::kFocusRows) focus_rows.push_back(h);
    } else if (other_rows.size() < prompt_text::kWindowRows) {
      other_rows.push_back(h);
    }
    return focus_rows.size() < (named ? prompt_text::kFocusRows : 0) || other_rows.size() < prompt_text::kWindowRows;
  };
  [&] {
    for (std::size_t k = 0; k < pass.lifted; ++k) {
      if (!offer(pass.asked[k].held)) return;
    }
    for (const Held* h : pass.first_rest) {
      if (!offer(h)) return;
    }
    for (const Held* h : pass.middle_pick) {
      if (!offer(h)) return;
    }
    for (std::size_t k = pass.lifted; k < pass.asked.size(); ++k) {
      if (!offer(pass.asked[k].held)) return;
    }
  }();
  std::vector<const Held*>& window = focus_rows;
  if (window.size() < prompt_text::kWindowRows) {
    const std::size_t others = prompt_text::kWindowRows - window.size();
    window.insert(window.end(), other_rows.begin(),
                  other_rows.begin() + static_cast<std::ptrdiff_t>(std::min(others, other_rows.size())));
  }
  return window;
}

store::DbResult<PromptTasks> PromptRowCache::read_window(store::Store& store, Pass& pass,
                                                         std::optional<named_project::NamedProject> named,
                                                         std::span<const Held* const> window) const {
  PromptTasks out;
  out.named = std::move(named);
  if (pass.drop_agent_tasks) {
    for (std::size_t i = 0; i < projects_.size(); ++i) {
      if (pass.shown[i]) out.agents_left_out += static_cast<std::uint64_t>(counts_[i].open_by_agent);
    }
  }
  out.window.reserve(window.size());
  for (const Held* h : window) {
    auto task = store::get_task(store, h->row.id);
    if (!task) return std::unexpected(task.error());
    if (*task) out.window.push_back(std::move(**task));
  }
  const std::span<const TaskSummary* const> in_order(pass.hold->rows);
  out.listed = TaskList(in_order, std::move(pass.hold));
  return out;
}

store::DbResult<PromptTasks> read_prompt_tasks(store::Store& store, std::string_view day, std::string_view transcript,
                                               std::span<const AnswerPair> answers,
                                               std::span<const store::Project> projects, bool drop_agent_tasks,
                                               PromptRowCache& cache) {
  ReadSnapshot snapshot(store);
  if (auto begun = snapshot.begin(); !begun) return std::unexpected(begun.error());
  if (auto fresh = cache.refresh(store); !fresh) {
    cache.clear();
    return std::unexpected(fresh.error());
  }
  auto out = cache.order_rows(store, day, transcript, answers, projects, drop_agent_tasks);
  if (!out) return out;
  // Rows read inside a caller's transaction may yet be rolled back, and the
  // log's numbers with them: the next capture reads whole.
  if (!snapshot.own()) cache.loaded_ = false;
  if (auto ended = snapshot.end(); !ended) return std::unexpected(ended.error());
  return out;
}

store::DbResult<std::vector<store::Project>> list_projects_for_ai(store::Store& store, PromptRowCache& cache) {
  ReadSnapshot snapshot(store);
  if (auto begun = snapshot.begin(); !begun) return std::unexpected(begun.error());
  if (auto fresh = cache.refresh(store); !fresh) {
    cache.clear();
    return std::unexpected(fresh.error());
  }
  // A row the cache cannot read may count for any project: the store counts.
  auto listed = cache.broken_ > 0 ? store::list_projects_for_ai(store)
                                  : store::list_projects_for_ai(store, [&](std::string_view id) {
                                      auto found = cache.project_index_.find(id);
                                      return found == cache.project_index_.end() ? store::OpenTaskCounts{}
                                                                                 : cache.counts_[found->second];
                                    });
  if (!listed) return listed;
  if (!snapshot.own()) cache.loaded_ = false;
  if (auto ended = snapshot.end(); !ended) return std::unexpected(ended.error());
  return listed;
}

}  // namespace vantu::pipeline
