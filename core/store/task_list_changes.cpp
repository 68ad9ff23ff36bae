/*
 * Tells a reader that keeps a task list in memory what to change since its last mark, or gives it
 * the list afresh. A mark joins a position in the task change log to a hash of the file, the list
 * and the projects' shown values; the log covers task rows alone, so the hash is what notices a
 * project change. `list_task_changes` sends a delta when the hash matches and the log still
 * reaches back, and otherwise falls back to `read_whole`. `list_task_page` walks the list by id
 * and gives marks of the same form. Both work inside one read snapshot, so mark and rows describe
 * the same state.
 */
#include "core/store/task_list_changes.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>

#include "core/store/list_order.h"
#include "core/store/task_changes.h"

namespace vantu::store {
namespace {

// More changed rows than this and one whole read costs less than reading
// each row by its id.
constexpr std::size_t kMostChanges = 1000;

// Everything a task row shows from its project, per project, so that a
// rename, an access change or an archiving changes the list's mark.
constexpr std::string_view kProjectsShownSql =
    "SELECT quote(p.id) || '|' || quote(p.name) || '|' || (p.archived_at IS NULL) || '|' || quote(a.can_edit) || "
    "'|' || quote(a.read_only_reason) || '|' || quote(a.membership_role) "
    "FROM projects p JOIN project_access a ON a.project_id = p.id ORDER BY p.rowid";

// 64-bit FNV-1a: each byte is mixed in by xor before the multiplication. The result depends on the
// order of the texts, which is why the project query fixes its row order. 0xff can serve as the
// end sign because it never occurs in UTF-8.
struct Fnv {
  std::uint64_t value = 14695981039346656037ull;
  void add(std::string_view text) {
    for (unsigned char c : text) value = (value ^ c) * 1099511628211ull;
    value = (value ^ 0xff) * 1099511628211ull;  // ends each text, so "ab","c" differs from "a","bc"
  }
};

// The part of a mark that must match for a delta to apply: which file, which
// list, and what the projects showed. None when a project value cannot be
// read as text, which leaves the list unfollowed.
DbResult<std::optional<std::uint64_t>> list_key(Store& store, std::optional<std::string_view> project_id) {
  Fnv fnv;
  // A database with no file may have no name here; an empty text is then hashed, so the later
  // texts still follow an end sign.
  const char* file = sqlite3_db_filename(store.raw(), "main");
  fnv.add(file ? file : "");
  // The two forms begin differently, so no project id can produce the text that stands for the
  // whole list.
  fnv.add(project_id ? fmt::format("project {}", *project_id) : std::string("every project"));
  // In this query quote() turns NULL into the bare word NULL. Without it, one NULL column would
  // make the whole joined string NULL, and a project missing its reason or role could not be read
  // as text.
  auto stmt = store.prepare_cached(kProjectsShownSql);
  if (!stmt) return std::unexpected(stmt.error());
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) return std::optional<std::uint64_t>(fnv.value);
    try {
      fnv.add(stmt->row().text_view(0));
    } catch (...) {
      return std::optional<std::uint64_t>();
    }
  }
}

// The key is padded to 16 hex digits: log position 42 with key 255 gives "42-00000000000000ff".
std::string mark_text(ChangeMark seq, std::uint64_t key) { return fmt::format("{}-{:016x}", seq, key); }

struct Mark {
  ChangeMark seq = 0;
  std::uint64_t key = 0;
};

// Both numbers must fill their side of the first dash, so "12x-ff" and "12-" are refused, and so
// is "-5-ff", which has no digits before its first dash. A refused mark is no error to the caller:
// it leads to a whole read.
std::optional<Mark> parse_mark(std::string_view text) {
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  Mark m;
  const char* end = text.data() + text.size();
  auto seq = std::from_chars(text.data(), text.data() + dash, m.seq);
  auto key = std::from_chars(text.data() + dash + 1, end, m.key, 16);
  if (seq.ec != std::errc() || seq.ptr != text.data() + dash || key.ec != std::errc() || key.ptr != end ||
      m.seq < 0) {
    return std::nullopt;
  }
  return m;
}

// The page orders the rows again by status, created_at and row id, comparing
// created_at as its own strings: exact for ASCII alone.
bool orders_alike(const Task& task) {
  // Plain char may be signed, and a byte such as 0xC3 would then be negative and pass the test;
  // the cast prevents that.
  return std::ranges::all_of(task.created_at, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// An archived project's tasks drop out of the list of every project but stay in the list of that
// project itself.
bool listed(const PlacedTask& placed, std::optional<std::string_view> project_id) {
  return project_id ? placed.task.project_id == *project_id : !placed.project_archived;
}

// Puts `rows` into `out` in the list's order: by row id first, so the
// order's ties fall as in a whole read.
template <class Out>
void append_in_list_order(std::vector<PlacedTask>& rows, Out& out) {
  std::ranges::sort(rows, {}, &PlacedTask::row);
  // The views point into `rows`, so no task may be moved out until the sorting is done. `at` leads
  // from a sorted key back to its row.
  struct Keyed {
    std::string_view status;
    std::string_view created_at;
    std::size_t at;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) keyed.push_back({rows[i].task.status, rows[i].task.created_at, i});
  detail::list_in_order(keyed);
  // Both vectors grow together, so order[i] is the row id of tasks[i].
  for (const Keyed& k : keyed) {
    out.order.push_back(rows[k.at].row);
    out.tasks.push_back(std::move(rows[k.at].task));
  }
}

// Expects the caller to hold a read snapshot: the log position, the tasks and the row ids come
// from three separate queries and must agree.
DbResult<TaskListChanges> read_whole(Store& store, std::optional<std::string_view> project_id,
                                     std::optional<std::uint64_t> key) {
  TaskListChanges out;
  auto seq = task_change_mark(store);
  if (!seq) return std::unexpected(seq.error());
  auto tasks = list_tasks(store, project_id);
  if (!tasks) return std::unexpected(tasks.error());
  out.tasks = std::move(*tasks);

  // The keys are views of the ids held in `out.tasks`, so that vector must stay untouched while
  // the index is in use.
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(out.tasks.size());
  for (std::size_t i = 0; i < out.tasks.size(); ++i) index.emplace(out.tasks[i].id, i);
  out.order.assign(out.tasks.size(), 0);
  auto stmt = project_id ? store.prepare_cached("SELECT id, rowid FROM tasks WHERE project_id = ?1")
                         : store.prepare_cached("SELECT id, rowid FROM tasks");
  if (!stmt) return std::unexpected(stmt.error());
  if (project_id) {
    if (auto b = stmt->bind_all(*project_id); !b) return std::unexpected(b.error());
  }
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) break;
    const Row r = stmt->row();
    if (r.is_null(0)) continue;
    try {
      // The query for every project also returns tasks of archived projects; those are absent from
      // the index and are passed over.
      if (auto at = index.find(r.text_view(0)); at != index.end()) out.order[at->second] = r.int64(1);
    } catch (...) {
      // An id that is not text is in no list.
    }
  }
  // With no mark the reader has nothing to ask from, so its next request is answered by a whole
  // read again.
  if (key && std::ranges::all_of(out.tasks, orders_alike)) out.mark = mark_text(*seq, *key);
  return out;
}

}  // namespace

DbResult<TaskListChanges> list_task_changes(Store& store, std::optional<std::string_view> project_id,
                                            std::optional<std::string_view> since) {
  // Without one snapshot, a write landing between the reads could be covered by the new mark yet
  // missing from the rows, and the reader would never hear of it.
  ReadSnapshot snapshot(store);
  if (!snapshot.begin()) return std::unexpected(store.last_error());
  auto key = list_key(store, project_id);
  if (!key) return std::unexpected(key.error());
  const std::optional<Mark> from = since ? parse_mark(*since) : std::nullopt;
  // A delta needs a readable mark and the same key. Renaming a project, for example, changes the
  // key, and every mark given out before then leads to a whole read.
  if (!from || !*key || from->key != **key) return read_whole(store, project_id, *key);

  auto changes = tasks_changed_since(store, from->seq, kMostChanges);
  if (!changes) return std::unexpected(changes.error());
  if (changes->lost) return read_whole(store, project_id, *key);

  // A blocker's write changes the blocked flag of the tasks it blocks.
  std::unordered_set<std::string> written(changes->ids.begin(), changes->ids.end());
  auto blocked = store.prepare_cached("SELECT to_task FROM task_links WHERE from_task = ?1 AND kind = 'blocks'");
  if (!blocked) return std::unexpected(blocked.error());
  // `n` is fixed before the loop because the body appends to the same vector. Tasks added as
  // blocked are therefore not followed to the tasks they block in turn. Indexing also stays valid
  // when the vector reallocates.
  for (std::size_t i = 0, n = changes->ids.size(); i < n; ++i) {
    auto each = blocked->bind_all(changes->ids[i]);
    if (!each) return std::unexpected(each.error());
    for (;;) {
      auto has_row = blocked->step();
      if (!has_row) return std::unexpected(has_row.error());
      if (!*has_row) break;
      const Row r = blocked->row();
      if (r.is_null(0)) continue;
      try {
        // The set keeps a task that was itself written, or that has several written blockers, from
        // being listed twice.
        if (std::string id = r.text(0); written.insert(id).second) changes->ids.push_back(std::move(id));
      } catch (...) {
        // An id that is not text names no task.
      }
    }
    // SQLite refuses to bind new values to a statement that has been stepped and not reset.
    blocked->reset();
  }
  // Checked again because blocked tasks have joined the list: 900 written and 200 more blocked
  // make 1100, over the limit of 1000.
  if (changes->ids.size() > kMostChanges) return read_whole(store, project_id, *key);

  TaskListChanges out;
  out.whole = false;
  std::vector<PlacedTask> rows;
  for (const std::string& id : changes->ids) {
    auto placed = get_placed_task(store, id);
    if (!placed) return std::unexpected(placed.error());
    if (!*placed || !listed(**placed, project_id)) {
      // Covers deleted tasks, the old id of a renamed one, and tasks now outside this list. A task
      // of another project that was never in the list lands here too, so a reader must accept ids
      // it does not know.
      out.removed.push_back(id);
      continue;
    }
    if (!orders_alike((*placed)->task)) return read_whole(store, project_id, *key);
    rows.push_back(std::move(**placed));
  }
  append_in_list_order(rows, out);
  // The position is the one read along with the changes, so the next request starts exactly where
  // this delta ends.
  out.mark = mark_text(changes->mark, **key);
  return out;
}

DbResult<TaskListPage> list_task_page(Store& store, std::optional<std::string_view> project_id,
                                      std::optional<std::string_view> after, std::size_t limit) {
  // The snapshot covers a single page. Writes between two pages are not seen by pages already
  // given, but their marks let `list_task_changes` find them.
  ReadSnapshot snapshot(store);
  if (!snapshot.begin()) return std::unexpected(store.last_error());
  auto key = list_key(store, project_id);
  if (!key) return std::unexpected(key.error());
  auto seq = task_change_mark(store);
  if (!seq) return std::unexpected(seq.error());

  // Ids that are not text are in no list, and SQLite sorts them before any text.
  static const std::string sql[2][2] = {
      {"SELECT id FROM tasks WHERE typeof(id) = 'text' ORDER BY id LIMIT ?1",
       "SELECT id FROM tasks WHERE typeof(id) = 'text' AND id > ?2 ORDER BY id LIMIT ?1"},
      {"SELECT id FROM tasks WHERE typeof(id) = 'text' AND project_id = ?3 ORDER BY id LIMIT ?1",
       "SELECT id FROM tasks WHERE typeof(id) = 'text' AND id > ?2 AND project_id = ?3 ORDER BY id LIMIT ?1"}};
  // The bools serve as indexes: a project and no `after` picks sql[1][0]. That text uses ?1 and ?3
  // without ?2, so the values are bound by number and not as one run.
  auto stmt = store.prepare_cached(sql[project_id.has_value()][after.has_value()]);
  if (!stmt) return std::unexpected(stmt.error());
  const auto most = static_cast<std::int64_t>(limit);
  DbResult<void> bound = stmt->bind(1, most);
  if (bound && after) bound = stmt->bind(2, *after);
  if (bound && project_id) bound = stmt->bind(3, *project_id);
  if (!bound) return std::unexpected(bound.error());
  std::vector<std::string> ids;
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) break;
    ids.push_back(stmt->row().text(0));
  }

  TaskListPage out;
  bool followed = key->has_value();
  std::vector<PlacedTask> rows;
  rows.reserve(ids.size());
  for (const std::string& id : ids) {
    auto placed = get_placed_task(store, id);
    if (!placed) return std::unexpected(placed.error());
    // The limit has already been applied to the ids, so a page can hold fewer tasks than asked
    // for, or none, and still have more pages after it.
    if (!*placed || !listed(**placed, project_id)) continue;
    // One task that the reader would order differently costs the page its mark, but its rows are
    // still delivered.
    followed = followed && orders_alike((*placed)->task);
    rows.push_back(std::move(**placed));
  }
  // List order holds within this page alone. Pages advance by id, so the reader has to merge them.
  append_in_list_order(rows, out);
  if (followed) out.mark = mark_text(*seq, **key);
  // Taken from the ids as read, not from the rows, which have been filtered and reordered. A full
  // page may also be the last: six tasks with a limit of 3 give two full pages and then an empty
  // one with no next.
  if (ids.size() == limit) out.next = ids.back();
  return out;
}

json::Value to_json(const TaskListPage& page) {
  json::Value tasks = json::Value::array();
  for (const Task& task : page.tasks) tasks.push_back(to_json(task));
  // Has the same fields as a delta, with `whole` false and nothing removed, so a reader can apply
  // a page as it would apply changes; `next` comes on top.
  return json::Value{{"mark", page.mark ? json::Value(*page.mark) : json::Value(nullptr)},
                     {"whole", false},
                     {"tasks", std::move(tasks)},
                     {"order", page.order},
                     {"removed", json::Value::array()},
                     {"next", page.next ? json::Value(*page.next) : json::Value(nullptr)}};
}

json::Value to_json(const TaskListChanges& changes) {
  json::Value tasks = json::Value::array();
  for (const Task& task : changes.tasks) tasks.push_back(to_json(task));
  json::Value removed = json::Value::array();
  for (const std::string& id : changes.removed) removed.push_back(id);
  // A null mark tells the reader that this list cannot be followed and has to be read whole next
  // time.
  return json::Value{{"mark", changes.mark ? json::Value(*changes.mark) : json::Value(nullptr)},
                     {"whole", changes.whole},
                     {"tasks", std::move(tasks)},
                     {"order", changes.order},
                     {"removed", std::move(removed)}};
}

}  // namespace vantu::store
