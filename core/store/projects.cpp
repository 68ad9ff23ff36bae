/*
 * Reads and writes the `projects` table and its side tables for tombstones and delete notes, one
 * SQL statement at a time through the store's query helpers. Create and rename look a name up
 * through the fold-key search before they write, so names that fold alike lead to one project.
 * Position lives in `order_key`, a string compared byte by byte, and a move rewrites that key on
 * the moved row alone. delete_project and place_project open their own transaction, while the
 * other writes run in whatever transaction the caller holds. Functions returning a plain string
 * error turn database failures into sentences, and DbResult keeps the two apart.
 */
#include "core/store/projects.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/store/fracidx.h"
#include "core/base/ids.h"
#include "core/text/text.h"
#include "shared/capture_words.h"
#include "shared/base/quote.h"

namespace vantu::store {

namespace {

// The two counts are correlated subqueries so that each is one search of
// idx_tasks_project_status_origin, which holds every column they read;
// `others` is read leniently, as a value that is
// not an integer only means "not known to have other members".
constexpr std::string_view kListProjectsSql =
    "SELECT p.id, p.name,"
    " (SELECT COUNT(*) FROM tasks t WHERE t.project_id = p.id AND t.status <> 'done'),"
    " p.folder_id, f.name, p.archived_at IS NOT NULL, p.ai_excluded, p.shared,"
    " CASE WHEN typeof(p.others) = 'integer' AND p.others > 0 THEN 1 ELSE 0 END,"
    " (SELECT COUNT(*) FROM tasks t WHERE t.project_id = p.id AND t.status <> 'done' AND t.origin = 'mcp'),"
    " a.can_edit, a.read_only_reason, a.membership_role"
    " FROM projects p"
    " LEFT JOIN folders f ON f.id = p.folder_id"
    " JOIN project_access a ON a.project_id = p.id"
    " ORDER BY p.order_key";

// kListProjectsSql without its two counts, which the caller fills in.
constexpr std::string_view kListProjectsUncountedSql =
    "SELECT p.id, p.name,"
    " 0,"
    " p.folder_id, f.name, p.archived_at IS NOT NULL, p.ai_excluded, p.shared,"
    " CASE WHEN typeof(p.others) = 'integer' AND p.others > 0 THEN 1 ELSE 0 END,"
    " 0,"
    " a.can_edit, a.read_only_reason, a.membership_role"
    " FROM projects p"
    " LEFT JOIN folders f ON f.id = p.folder_id"
    " JOIN project_access a ON a.project_id = p.id"
    " ORDER BY p.order_key";

// Columns are read by position, so this must stay in step with both list queries. The uncounted
// query puts a literal 0 at positions 2 and 9 to keep the rest of the numbering the same, which is
// what lets one reader serve both. Folder and access texts are optional because the columns may be
// NULL, as the folder columns are for a project in no folder.
Project read_project(const Row& r) {
  Project p;
  p.id = r.text(0);
  p.name = r.text(1);
  p.open_count = r.int64(2);
  p.folder_id = r.opt_text(3);
  p.folder_name = r.opt_text(4);
  p.archived = r.flag(5);
  p.ai_excluded = r.flag(6);
  p.shared = r.flag(7);
  p.shared_with_others = r.flag(8);
  p.open_by_agent = r.int64(9);
  p.can_edit = r.flag(10);
  p.read_only_reason = r.opt_text(11);
  p.membership_role = r.opt_text(12);
  return p;
}

}  // namespace

// An empty optional is written as JSON null rather than left out, so the set of keys is the same
// for a filed and an unfiled project. `ordered_json` keeps insertion order, so moving a line in
// this list changes the output.
void to_json(nlohmann::ordered_json& j, const Project& p) {
  j = nlohmann::ordered_json{
      {"id", p.id},
      {"name", p.name},
      {"open_count", p.open_count},
      {"open_by_agent", p.open_by_agent},
      {"folder_id", p.folder_id ? nlohmann::ordered_json(*p.folder_id) : nullptr},
      {"folder_name", p.folder_name ? nlohmann::ordered_json(*p.folder_name) : nullptr},
      {"archived", p.archived},
      {"ai_excluded", p.ai_excluded},
      {"shared", p.shared},
      {"shared_with_others", p.shared_with_others},
      {"can_edit", p.can_edit},
      {"read_only_reason", p.read_only_reason ? nlohmann::ordered_json(*p.read_only_reason) : nullptr},
      {"membership_role", p.membership_role ? nlohmann::ordered_json(*p.membership_role) : nullptr},
  };
}

// ---- Reads -----------------------------------------------------------------

DbResult<std::vector<Project>> list_projects(Store& store) { return query_rows(store, kListProjectsSql, read_project); }

// Hands out the same constant that list_projects runs, so a query plan taken from it is the plan
// of the real read.
std::string_view list_projects_sql() { return kListProjectsSql; }

DbResult<std::vector<Project>> list_projects_for_ai(Store& store) {
  auto all = list_projects(store);
  if (!all) return all;
  // The filter runs on the finished list, so excluded projects have had their tasks counted too.
  // Only `ai_excluded` is looked at, which is why archived projects stay in.
  std::erase_if(*all, [](const Project& p) { return p.ai_excluded; });
  return all;
}

// Excluded projects are dropped before `counts` is called, so the callback runs once for each
// project that is returned and is not asked about a hidden one.
DbResult<std::vector<Project>> list_projects_for_ai(Store& store,
                                                    const std::function<OpenTaskCounts(std::string_view)>& counts) {
  auto all = query_rows(store, kListProjectsUncountedSql, read_project);
  if (!all) return all;
  std::erase_if(*all, [](const Project& p) { return p.ai_excluded; });
  for (Project& p : *all) {
    // Both numbers replace the zeros from the uncounted query. The id is passed as a view of
    // `p.id`, good for the length of the call, so a callback that wants to keep it must copy it.
    const OpenTaskCounts kept = counts(p.id);
    p.open_count = kept.open;
    p.open_by_agent = kept.open_by_agent;
  }
  return all;
}

// The search takes the first match, so `ORDER BY order_key` decides which project wins when two
// stored names fold alike. The id has to be column 0 and the name column 1.
DbResult<std::optional<std::string>> find_project_by_name(Store& store, std::string_view name) {
  return detail::find_id_by_name_key(store, "SELECT id, name FROM projects ORDER BY order_key", name);
}

// An unknown id is a successful `false`; the error side is kept for a failed query. Callers have
// to test the two separately, since a result holding `false` is itself truthy.
DbResult<bool> project_exists(Store& store, std::string_view project_id) {
  auto row = query_optional(store, "SELECT 1 FROM projects WHERE id = ?1", read_int64, project_id);
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

namespace detail {

// Folding happens here and not in SQL, so rows are stepped through and folded one by one until a
// key matches. A hit stops the scan early, while a miss reads the whole table.
DbResult<std::optional<std::string>> find_id_by_name_key(Store& store, std::string_view sql, std::string_view name) {
  const std::string key = capture_words::fold_key(name);
  // Without this return an empty key would equal the key of a stored name such as "!!!", and a
  // name with nothing to match on would pick out that project.
  if (key.empty()) return std::nullopt;
  auto stmt = store.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) return std::nullopt;
    // Reading a column can throw. The exception is turned into the error side of the result here,
    // so callers have one way to see a failure, and the conversion has to stay inside the handler
    // because it works on the exception in flight.
    try {
      Row r = stmt->row();
      if (capture_words::fold_key(r.text(1)) == key) return r.text(0);
    } catch (...) {
      return std::unexpected(column_error_from_current_exception());
    }
  }
}

// To move one step, the project must land beyond its nearest neighbour, so the new key goes
// between that neighbour and the one after it. Moving V later past W and X gets nearest = {W, X}
// and a key between W and X. With one neighbour the far side has no bound, and the project goes to
// that end.
std::expected<std::optional<std::string>, std::string> one_step_key(const std::vector<std::string>& nearest,
                                                                    bool later) {
  if (nearest.empty()) return std::nullopt;
  std::optional<std::string_view> a = nearest[0];
  std::optional<std::string_view> b;
  if (nearest.size() > 1) b = nearest[1];
  // key_between takes the lower key first. Going later, `nearest` ascends and is already in that
  // order; going earlier it descends, so the two are swapped.
  auto key = later ? fracidx::key_between(a, b) : fracidx::key_between(b, a);
  if (!key) return std::unexpected(key.error());
  return std::move(*key);
}

}  // namespace detail

// ---- Writes ----------------------------------------------------------------

std::expected<std::string, std::string> next_order_key(Store& store, OrderTable table) {
  // MAX without GROUP BY gives one row even on an empty table, holding NULL, so query_row is
  // enough and the value is read as optional. An empty table gets the starting key, "V", and the
  // next row after it gets "W".
  auto max = query_row(store,
                       table == OrderTable::Projects ? "SELECT MAX(order_key) FROM projects"
                                                     : "SELECT MAX(order_key) FROM folders",
                       [](const Row& r) { return r.opt_text(0); });
  if (!max) return as_failure(max.error());
  if (!*max) return fracidx::key_after(std::nullopt);
  return fracidx::key_after(std::string_view(**max));
}

// The result has two layers: the outer error is a database failure, the inner one a refused name.
// The lookup comes first, so a known name returns its id with nothing inserted and `created`
// untouched. The lookup and the insert are separate statements and form one unit only inside a
// transaction held by the caller.
DbResult<std::expected<std::string, std::string>> create_project(Store& store, std::string_view name,
                                                                 std::vector<std::string>& created) {
  using Named = std::expected<std::string, std::string>;
  auto found = find_project_by_name(store, name);
  if (!found) return std::unexpected(found.error());
  if (*found) return std::move(**found);

  const std::string cleaned = text::clean_name(name);
  if (cleaned.empty()) return Named(std::unexpected("Project name cannot be empty"));
  // A name like "!!!" survives cleaning but folds to nothing, so the lookup above could not have
  // found it. The message quotes the cleaned form, so " -- " is reported as "--".
  if (capture_words::fold_key(cleaned).empty()) {
    return Named(std::unexpected(quote::debug(cleaned) + " has no letters or digits to match on"));
  }

  std::string id = ids::new_ulid();
  auto key = next_order_key(store, OrderTable::Projects);
  // next_order_key reports a plain sentence. It is wrapped as a DbError to reach the outer layer,
  // since returning it as the inner error would make a failed read look like a refused name.
  if (!key) return std::unexpected(DbError{DbError::Kind::Other, 0, key.error()});
  // COALESCE turns the NULL maximum of an empty table into -1, so the first project gets
  // `sort_order` 0 and the next one 1.
  auto inserted = execute(store,
                          "INSERT INTO projects (id, name, sort_order, order_key) VALUES (?1, ?2,"
                          " (SELECT COALESCE(MAX(sort_order), -1) + 1 FROM projects), ?3)",
                          id, cleaned, *key);
  if (!inserted) return std::unexpected(inserted.error());
  // Appended only once the row is in, and with the caller's own spelling, so "  Garden\tShed " is
  // recorded that way although "Garden Shed" is stored.
  created.emplace_back(name);
  return id;
}

// The name is judged before the id, so an empty or taken name is reported even for a project that
// does not exist.
std::expected<void, std::string> rename_project(Store& store, std::string_view project_id, std::string_view name) {
  const std::string cleaned = text::clean_name(name);
  if (cleaned.empty()) return std::unexpected("Project name cannot be empty");
  auto found = find_project_by_name(store, cleaned);
  if (!found) return as_failure(found.error());
  // A match on the project itself is allowed; otherwise changing "home" to "Home" would collide
  // with its own fold key. A match on another project is refused even if the spelling differs, as
  // "w.o.r.k" does from "Work".
  if (*found && **found != project_id) return std::unexpected(fmt::format("A project named '{}' already exists", cleaned));
  auto changed = execute(store, "UPDATE projects SET name = ?1 WHERE id = ?2", cleaned, project_id);
  if (!changed) return as_failure(changed.error());
  // SQLite counts the rows an UPDATE matches, changed or not, so zero means the id is unknown and
  // renaming to the present name still succeeds.
  if (*changed == 0) return std::unexpected("Project not found");
  return {};
}

// One row is kept per project id. On a conflict the time is renewed and `reshared_at` and
// `others_seen` are cleared, so nothing learned after an earlier delete carries over to this one.
// The subquery gives NULL when the owner row is absent. Call it in the transaction that deletes
// the project, so that neither is stored without the other.
DbResult<void> leave_project_tombstone(Store& store, std::string_view project_id, std::string_view name) {
  auto r = execute(store,
                   "INSERT INTO deleted_projects (project_id, name, deleted_by) VALUES (?1, ?2, (SELECT uid FROM "
                   "project_access_owner WHERE id = 1)) ON CONFLICT(project_id) DO UPDATE SET deleted_at = "
                   "datetime('now'), reshared_at = NULL, others_seen = NULL, name = excluded.name, deleted_by = "
                   "excluded.deleted_by",
                   project_id, name);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<int, std::string> delete_project(Store& store, std::string_view project_id) {
  // Read before the transaction, for the refusal and for the name the tombstone needs once the row
  // is gone. A missing row is let through here and reported when the delete below matches nothing.
  auto row = query_optional(
      store, "SELECT name, others FROM projects WHERE id = ?1",
      [](const Row& r) { return std::pair(r.text(0), r.int64(1)); }, project_id);
  if (!row) return as_failure(row.error());
  if (*row && (*row)->second != 0) {
    return std::unexpected("\"" + (*row)->first +
                           "\" is shared, so deleting it here would remove it for you only - everyone else would keep"
                           " it and never hear about the delete. Stop sharing it first, then delete.");
  }

  // A return before the commit drops `tx` uncommitted, which rolls everything back. Tasks and
  // attachments therefore survive when a later statement fails, for example on a read-only
  // project.
  auto tx = begin_immediate(store);
  if (!tx) return as_failure(tx.error());
  // Attachments only lose their task by the cascade, so without this they
  // would outlive the project as orphans.
  if (auto r = execute(store,
                       "DELETE FROM attachments WHERE task_id IN (SELECT id FROM tasks WHERE project_id = ?1)",
                       project_id);
      !r) {
    return as_failure(r.error());
  }
  if (auto r = execute(store, "DELETE FROM tasks WHERE project_id = ?1", project_id); !r) return as_failure(r.error());
  auto deleted = execute(store, "DELETE FROM projects WHERE id = ?1", project_id);
  if (!deleted) return as_failure(deleted.error());
  // Returning ahead of the tombstone matters: an unknown id must not leave a record of a delete
  // that did not happen.
  if (*deleted == 0) return std::unexpected("Project not found");
  // The id stands in for the name when the first read found no row but the DELETE did remove one.
  if (auto r = leave_project_tombstone(store, project_id, *row ? (*row)->first : std::string(project_id)); !r) {
    return as_failure(r.error());
  }
  if (auto c = tx->commit(); !c) return as_failure(c.error());
  return *deleted;
}

std::expected<void, std::string> move_project_to_folder(Store& store, std::string_view project_id,
                                                        const std::optional<std::string>& folder_id) {
  // Checked by hand so that an unknown folder gets its own sentence, and ahead of the project
  // check. An empty optional skips this and is stored as NULL, which takes the project out of its
  // folder.
  if (folder_id) {
    auto count = query_row(store, "SELECT COUNT(*) FROM folders WHERE id = ?1", read_int64, *folder_id);
    if (!count) return as_failure(count.error());
    if (*count == 0) return std::unexpected("Folder not found");
  }
  auto changed = execute(store, "UPDATE projects SET folder_id = ?1 WHERE id = ?2", folder_id, project_id);
  if (!changed) return as_failure(changed.error());
  if (*changed == 0) return std::unexpected("Project not found");
  return {};
}

// The read, the neighbour query and the update are separate statements, so a caller that needs
// them to see one state has to hold a transaction around the call.
std::expected<void, std::string> move_project(Store& store, std::string_view project_id, std::int64_t direction) {
  auto item = read_error_message(
      query_row(
          store, "SELECT order_key, folder_id FROM projects WHERE id = ?1",
          [](const Row& r) { return std::pair(r.text(0), r.opt_text(1)); }, project_id),
      "Project not found");
  if (!item) return std::unexpected(item.error());
  const auto& [key, folder] = *item;

  // Only the sign of `direction` counts: -5 is one step earlier, and 0 goes the same way as 1.
  const bool later = direction >= 0;
  // `folder_id IS ?2` makes the projects in no folder neighbours of each other.
  auto nearest = later ? query_rows(store,
                                    "SELECT order_key FROM projects WHERE order_key > ?1 AND folder_id IS ?2"
                                    " ORDER BY order_key ASC LIMIT 2",
                                    read_text, key, folder)
                       : query_rows(store,
                                    "SELECT order_key FROM projects WHERE order_key < ?1 AND folder_id IS ?2"
                                    " ORDER BY order_key DESC LIMIT 2",
                                    read_text, key, folder);
  if (!nearest) return as_failure(nearest.error());
  auto new_key = detail::one_step_key(*nearest, later);
  if (!new_key) return std::unexpected(new_key.error());
  // No neighbour in that direction means the project is already at the end of its folder. That is
  // a success with nothing written.
  if (!*new_key) return {};
  if (auto r = execute(store, "UPDATE projects SET order_key = ?1 WHERE id = ?2", **new_key, project_id); !r) {
    return as_failure(r.error());
  }
  return {};
}

std::expected<void, std::string> place_project(Store& store, std::string_view project_id,
                                               const std::optional<std::string>& folder_id,
                                               const std::optional<std::string>& before) {
  // The project is taken out of the list further down, so without this check a drop onto itself
  // would be reported as a target that no longer exists.
  if (before && *before == project_id) return std::unexpected("Cannot drop a project onto itself");

  // The write lock is taken before the first read, so no other connection can shift the order
  // between reading the neighbours and storing a key computed from them.
  auto tx = begin_immediate(store);
  if (!tx) return as_failure(tx.error());
  auto projects = query_row(store, "SELECT COUNT(*) FROM projects WHERE id = ?1", read_int64, project_id);
  if (!projects) return as_failure(projects.error());
  if (*projects == 0) return std::unexpected("Project not found");
  if (folder_id) {
    auto folders = query_row(store, "SELECT COUNT(*) FROM folders WHERE id = ?1", read_int64, *folder_id);
    if (!folders) return as_failure(folders.error());
    if (*folders == 0) return std::unexpected("Folder not found");
  }

  struct Placed {
    std::string id;
    std::optional<std::string> folder_id;
    std::string order_key;
  };
  // Projects of every folder are loaded, since keys share one order: the new key has to fit
  // between its neighbours in the whole list, not just those in the folder.
  auto all = query_rows(store, "SELECT id, folder_id, order_key FROM projects ORDER BY order_key", [](const Row& r) {
    return Placed{r.text(0), r.opt_text(1), r.text(2)};
  });
  if (!all) return as_failure(all.error());
  std::vector<Placed>& rest = *all;
  // The moved project must not count as its own neighbour. From here `k` is an index into the
  // remaining list, and the project goes in ahead of `rest[k]`.
  std::erase_if(rest, [&](const Placed& p) { return p.id == project_id; });

  std::size_t k = rest.size();
  if (!before) {
    // Walks back to the last project of the destination; two empty optionals compare equal, so
    // this works for "no folder" too. With B in the folder and C outside it, `rest` is {B, C}, the
    // match is at 0 and `k` becomes 1, between them. Without a match `k` stays at the end of the
    // whole order.
    for (std::size_t i = rest.size(); i-- > 0;) {
      if (rest[i].folder_id == folder_id) {
        k = i + 1;
        break;
      }
    }
  } else {
    auto target = std::find_if(rest.begin(), rest.end(), [&](const Placed& p) { return p.id == *before; });
    if (target == rest.end()) return std::unexpected("Drop target no longer exists");
    if (target->folder_id != folder_id) return std::unexpected("Drop target is not in the destination folder");
    k = static_cast<std::size_t>(target - rest.begin());
  }

  // A missing neighbour leaves that side open: `k` = 0 has no lower key, `k` = `rest.size()` no
  // upper one, and a lone project has neither. The views point into strings owned by `rest`, so it
  // must not change before the key is made.
  std::optional<std::string_view> lower;
  std::optional<std::string_view> upper;
  if (k > 0) lower = rest[k - 1].order_key;
  if (k < rest.size()) upper = rest[k].order_key;
  auto key = fracidx::key_between(lower, upper);
  if (!key) return std::unexpected(key.error());

  if (auto r = execute(store, "UPDATE projects SET folder_id = ?1, order_key = ?2 WHERE id = ?3", folder_id, *key,
                       project_id);
      !r) {
    return as_failure(r.error());
  }
  if (auto c = tx->commit(); !c) return as_failure(c.error());
  return {};
}

// Archiving an archived project again renews its time, and unarchiving one that is not archived
// succeeds, because the row is matched either way.
std::expected<void, std::string> set_project_archived(Store& store, std::string_view project_id, bool archived) {
  auto changed = archived ? execute(store, "UPDATE projects SET archived_at = datetime('now') WHERE id = ?1", project_id)
                          : execute(store, "UPDATE projects SET archived_at = NULL WHERE id = ?1", project_id);
  if (!changed) return as_failure(changed.error());
  if (*changed == 0) return std::unexpected("Project not found");
  return {};
}

std::expected<void, std::string> set_project_ai_excluded(Store& store, std::string_view project_id, bool excluded) {
  auto changed = execute(store, "UPDATE projects SET ai_excluded = ?2 WHERE id = ?1", project_id, excluded);
  if (!changed) return as_failure(changed.error());
  if (*changed == 0) return std::unexpected("Project not found");
  return {};
}

void to_json(nlohmann::ordered_json& j, const LocalDeleteNote& n) {
  j = nlohmann::ordered_json{{"project_id", n.project_id}, {"name", n.name}, {"noticed_at", n.noticed_at}};
}

// Everything is taken from the tombstone, so that must be written first; without one the SELECT
// gives no row and the call succeeds with nothing noted. An unknown deleter falls back to the
// current owner and a missing name to the project id. OR IGNORE leaves a note that is already
// there as it was.
std::expected<void, std::string> note_local_delete(Store& store, std::string_view project_id) {
  auto r = execute(store,
                   "INSERT OR IGNORE INTO local_delete_notes (owner_id, project_id, name) SELECT COALESCE(deleted_by, "
                   "(SELECT owner_id FROM project_access_current_owner)), project_id, COALESCE(name, project_id) FROM "
                   "deleted_projects WHERE project_id = ?1",
                   project_id);
  if (!r) return as_failure(r.error());
  return {};
}

std::expected<std::vector<LocalDeleteNote>, std::string> list_local_delete_notes(Store& store,
                                                                                 std::string_view account) {
  // `rowid` settles the order of notes with the same `noticed_at`, putting the higher rowid first.
  auto rows = query_rows(store,
                         "SELECT project_id, name, noticed_at FROM local_delete_notes WHERE owner_id = ?1 "
                         "ORDER BY noticed_at DESC, rowid DESC",
                         [](const Row& r) { return LocalDeleteNote{r.text(0), r.text(1), r.text(2)}; }, account);
  if (!rows) return as_failure(rows.error());
  return std::move(*rows);
}

// Both the account and the project must match, so another account's note about the same project
// stays. Dismissing a note that is not there returns 0 and is no error.
std::expected<int, std::string> dismiss_local_delete_note(Store& store, std::string_view account,
                                                         std::string_view project_id) {
  auto r = execute(store, "DELETE FROM local_delete_notes WHERE owner_id = ?1 AND project_id = ?2", account,
                   project_id);
  if (!r) return as_failure(r.error());
  return *r;
}

}  // namespace vantu::store
