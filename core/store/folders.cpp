/*
 * Keeps the folders of a store: reading, creating, renaming, deleting, ordering and archiving
 * them. The order shown comes from order_key, a text key, so a folder can be moved by rewriting
 * its own row alone. Names are cleaned and checked for a clash before a create or rename writes
 * anything. Deleting and archiving also touch the projects inside, so each wraps its statements to
 * take effect together or not at all. Most writes tell an unknown folder by a changed-row count of
 * zero.
 */
#include "core/store/folders.h"

#include <fmt/format.h>

#include "core/store/fracidx.h"
#include "core/base/ids.h"
#include "core/store/projects.h"
#include "core/text/text.h"

namespace vantu::store {

namespace {

// A savepoint, unlike BEGIN, can be opened inside a transaction that is already running, so
// archiving also works as one step of a larger write.
constexpr std::string_view kArchiveSavepoint = "vantu_folder_archive";

// Reads by position, so the order must match the SELECT in list_folders. Column 4 is the result of
// archived_at IS NOT NULL, a flag and not the time.
Folder read_folder(const Row& r) {
  return Folder{r.text(0), r.text(1), r.int64(2), r.flag(3), r.flag(4), r.flag(5)};
}

// The archive half of set_folder_archived, inside its savepoint.
std::expected<void, std::string> archive_folder_rows(Store& store, std::string_view folder_id, bool archived) {
  // SQLite counts a matched row as changed even when its value stays the same. Zero therefore
  // means that the id is unknown, not that the folder was already in the wanted state.
  auto changed = archived ? execute(store, "UPDATE folders SET archived_at = datetime('now') WHERE id = ?1", folder_id)
                          : execute(store, "UPDATE folders SET archived_at = NULL WHERE id = ?1", folder_id);
  if (!changed) return as_failure(changed.error());
  if (*changed == 0) return std::unexpected("Folder not found");
  // Projects archived on their own keep their time and stay unmarked, so
  // that unarchiving the folder brings back only what it took along.
  auto projects = archived ? execute(store,
                                     "UPDATE projects SET archived_at = datetime('now'), archived_with_folder = 1"
                                     " WHERE folder_id = ?1 AND archived_at IS NULL",
                                     folder_id)
                           : execute(store,
                                     "UPDATE projects SET archived_at = NULL, archived_with_folder = 0"
                                     " WHERE folder_id = ?1 AND archived_with_folder = 1",
                                     folder_id);
  if (!projects) return as_failure(projects.error());
  return {};
}

}  // namespace

// The ordered variant of the JSON type keeps the keys in the order written here.
void to_json(nlohmann::ordered_json& j, const Folder& f) {
  j = nlohmann::ordered_json{
      {"id", f.id},
      {"name", f.name},
      {"sort_order", f.sort_order},
      {"collapsed", f.collapsed},
      {"archived", f.archived},
      {"shared", f.shared},
  };
}

// ---- Reads -----------------------------------------------------------------

DbResult<std::vector<Folder>> list_folders(Store& store) {
  // Archived folders are listed too, told apart by their flag. sort_order is returned but does not
  // decide the order.
  return query_rows(store,
                    "SELECT id, name, sort_order, collapsed, archived_at IS NOT NULL, shared FROM folders"
                    " ORDER BY order_key",
                    read_folder);
}

DbResult<std::vector<std::string>> list_folder_names(Store& store) {
  return query_rows(store, "SELECT name FROM folders ORDER BY order_key", read_text);
}

DbResult<std::optional<std::string>> find_folder_by_name(Store& store, std::string_view name) {
  // The query does not leave out archived folders, so their names stay taken for create_folder and
  // rename_folder.
  return detail::find_id_by_name_key(store, "SELECT id, name FROM folders ORDER BY order_key", name);
}

// ---- Writes ----------------------------------------------------------------

std::expected<std::string, std::string> create_folder(Store& store, std::string_view name) {
  // Cleaned first, so that the empty check, the clash check and the insert all see the same text.
  const std::string cleaned = text::clean_name(name);
  if (cleaned.empty()) return std::unexpected("Folder name cannot be empty");
  auto found = find_folder_by_name(store, cleaned);
  if (!found) return as_failure(found.error());
  if (*found) return std::unexpected(fmt::format("A folder named '{}' already exists", cleaned));
  std::string id = ids::new_ulid();
  auto key = next_order_key(store, OrderTable::Folders);
  if (!key) return std::unexpected(key.error());
  if (auto r = insert_folder(store, id, cleaned, *key); !r) return as_failure(r.error());
  return id;
}

DbResult<void> insert_folder(Store& store, std::string_view id, std::string_view name, std::string_view order_key) {
  // Checks nothing itself: the caller supplies a cleaned, free name, a new id and the order key.
  // sort_order becomes one more than the highest in use, so 5 after 4, and 0 in an empty table,
  // where MAX is NULL and COALESCE gives -1.
  auto r = execute(store,
                   "INSERT INTO folders (id, name, sort_order, order_key) VALUES (?1, ?2,"
                   " (SELECT COALESCE(MAX(sort_order), -1) + 1 FROM folders), ?3)",
                   id, name, order_key);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, std::string> rename_folder(Store& store, std::string_view folder_id, std::string_view name) {
  const std::string cleaned = text::clean_name(name);
  if (cleaned.empty()) return std::unexpected("Folder name cannot be empty");
  auto found = find_folder_by_name(store, cleaned);
  if (!found) return as_failure(found.error());
  // A match on the folder itself is no clash, so saving a folder under its present name succeeds.
  // With an unknown id and a taken name, this refusal comes before 'Folder not found'.
  if (*found && **found != folder_id) return std::unexpected(fmt::format("A folder named '{}' already exists", cleaned));
  auto changed = execute(store, "UPDATE folders SET name = ?1 WHERE id = ?2", cleaned, folder_id);
  if (!changed) return as_failure(changed.error());
  if (*changed == 0) return std::unexpected("Folder not found");
  return {};
}

std::expected<void, std::string> delete_folder(Store& store, std::string_view folder_id) {
  auto tx = begin_immediate(store);
  if (!tx) return as_failure(tx.error());
  // The projects outlive the folder: they are detached first, so that none refers to a row that is
  // gone. Their archive state is left as it is.
  if (auto r = execute(store, "UPDATE projects SET folder_id = NULL WHERE folder_id = ?1", folder_id); !r) {
    return as_failure(r.error());
  }
  auto deleted = execute(store, "DELETE FROM folders WHERE id = ?1", folder_id);
  if (!deleted) return as_failure(deleted.error());
  // Returning before the commit drops the transaction, as do the failures above.
  if (*deleted == 0) return std::unexpected("Folder not found");
  if (auto c = tx->commit(); !c) return as_failure(c.error());
  return {};
}

std::expected<void, std::string> move_folder(Store& store, std::string_view folder_id, std::int64_t direction) {
  auto key = read_error_message(query_row(store, "SELECT order_key FROM folders WHERE id = ?1", read_text, folder_id),
                                "Folder not found");
  if (!key) return std::unexpected(key.error());
  // Only the sign counts: zero and above move the folder later, negative values earlier, and
  // always by one step.
  const bool later = direction >= 0;
  // Reads up to two keys on the chosen side, nearest first, because passing one neighbour means
  // landing between it and the one beyond. With folders A, B, C, D, moving A later reads the keys
  // of B and C. Archived folders count as neighbours too.
  auto nearest =
      later ? query_rows(store, "SELECT order_key FROM folders WHERE order_key > ?1 ORDER BY order_key ASC LIMIT 2",
                         read_text, *key)
            : query_rows(store, "SELECT order_key FROM folders WHERE order_key < ?1 ORDER BY order_key DESC LIMIT 2",
                         read_text, *key);
  if (!nearest) return as_failure(nearest.error());
  auto new_key = detail::one_step_key(*nearest, later);
  if (!new_key) return std::unexpected(new_key.error());
  // No new key means there is nothing to move; the call succeeds without a write.
  if (!*new_key) return {};
  if (auto r = execute(store, "UPDATE folders SET order_key = ?1 WHERE id = ?2", **new_key, folder_id); !r) {
    return as_failure(r.error());
  }
  return {};
}

// Names are compared exactly, without cleaning or case folding. Opens no transaction, so a caller
// that needs all the keys changed or none must hold one.
std::expected<std::size_t, std::string> apply_folder_order(Store& store, const std::vector<std::string>& names) {
  struct Named {
    std::string id;
    std::string name;
  };
  auto folders = query_rows(store, "SELECT id, name FROM folders ORDER BY order_key",
                            [](const Row& r) { return Named{r.text(0), r.text(1)}; });
  if (!folders) return as_failure(folders.error());

  // Each folder can be claimed once, so a repeated name takes the next folder of that name, if
  // there is one, and is otherwise ignored like an unknown name.
  std::vector<bool> taken(folders->size(), false);
  // Positions in the current order, listed in the wanted order. With folders A, B, C and names C,
  // X, A it becomes 2, 0 and then 1 for the unnamed B.
  std::vector<std::size_t> wanted;
  wanted.reserve(folders->size());
  for (const auto& name : names) {
    for (std::size_t i = 0; i < folders->size(); ++i) {
      if (!taken[i] && (*folders)[i].name == name) {
        taken[i] = true;
        wanted.push_back(i);
        break;
      }
    }
  }
  // Folders not named follow the named ones in their present order, so none is lost from the list.
  for (std::size_t i = 0; i < folders->size(); ++i) {
    if (!taken[i]) wanted.push_back(i);
  }

  // Positions that simply count up mean the order already holds. Returning 0 here avoids rewriting
  // every row for nothing.
  bool same = true;
  for (std::size_t i = 0; i < wanted.size(); ++i) same = same && wanted[i] == i;
  if (same) return 0;

  // Starts empty for the first key; each later key is made from the one before, so the keys rise
  // along the wanted order.
  std::optional<std::string> key;
  for (std::size_t i : wanted) {
    key = fracidx::key_after(key ? std::optional<std::string_view>(*key) : std::nullopt);
    if (auto r = execute(store, "UPDATE folders SET order_key = ?1 WHERE id = ?2", *key, (*folders)[i].id); !r) {
      return as_failure(r.error());
    }
  }
  // Every folder got a new key, so the count is of all folders, not just those whose place
  // changed.
  return folders->size();
}

std::expected<void, std::string> set_folder_archived(Store& store, std::string_view folder_id, bool archived) {
  auto savepoint = begin_savepoint(store, kArchiveSavepoint);
  if (!savepoint) return as_failure(savepoint.error());
  // On failure the savepoint guard rolls back to its start and releases it.
  if (auto r = archive_folder_rows(store, folder_id, archived); !r) return r;
  // Releasing keeps both updates. Inside an outer transaction they last only if that one commits.
  if (auto r = savepoint->release(); !r) return as_failure(r.error());
  return {};
}

std::expected<void, std::string> set_folder_collapsed(Store& store, std::string_view folder_id, bool collapsed) {
  auto changed = execute(store, "UPDATE folders SET collapsed = ?1 WHERE id = ?2", collapsed, folder_id);
  if (!changed) return as_failure(changed.error());
  // Zero rows means an unknown id; setting the state a folder already has still counts one.
  if (*changed == 0) return std::unexpected("Folder not found");
  return {};
}

}  // namespace vantu::store
