#include "core/store/todos.h"

#include <type_traits>
#include <utility>

#include "core/base/ids.h"
#include "core/text/text.h"
#include "shared/capture_words.h"
#include "shared/base/unicode.h"

namespace vantu::store {
namespace {

// Marks the list holding the entry as changed now, which lifts it to the top.
DbResult<int> touch_list_of_entry(Store& store, std::string_view entry_id) {
  // For an unknown entry the subquery is NULL, so no list matches and the update succeeds with
  // nothing changed.
  return execute(store,
                 "UPDATE todo_lists SET updated_at = datetime('now') "
                 "WHERE id = (SELECT list_id FROM todo_entries WHERE id = ?1)",
                 entry_id);
}

// The caller's UPDATE has already run by the time this is entered, since its result is an
// argument. The entry must still exist here, because the touch finds the list through it; a delete
// therefore cannot use this helper.
std::expected<void, std::string> change_then_touch(Store& store, DbResult<int> changed, std::string_view entry_id) {
  if (!changed) return std::unexpected(sqlite_error_message(changed.error()));
  auto touched = touch_list_of_entry(store, entry_id);
  if (!touched) return std::unexpected(sqlite_error_message(touched.error()));
  return {};
}

}  // namespace

json::Value to_json(const TodoList& list) {
  json::Value v = json::Value::object();
  v["id"] = list.id;
  v["name"] = list.name;
  v["open_count"] = list.open_count;
  v["total_count"] = list.total_count;
  v["updated_at"] = list.updated_at;
  return v;
}

json::Value to_json(const TodoEntry& entry) {
  json::Value v = json::Value::object();
  v["id"] = entry.id;
  v["list_id"] = entry.list_id;
  v["body"] = entry.body;
  v["done"] = entry.done;
  // An entry that was not promoted carries an explicit null, so the key is present in either case.
  v["promoted_task_id"] = entry.promoted_task_id ? json::Value(*entry.promoted_task_id) : json::Value(nullptr);
  return v;
}

std::string normalize_list_name(std::string_view name) {
  std::string_view s = unicode::trim(name);
  // Each step applies at most once: "the the list" is "the".
  if (unicode::char_count(s) > 4 && unicode::ascii_iequals(s.substr(0, 4), "the ")) s = unicode::trim(s.substr(4));
  // More than five characters means at least six bytes, so the subtraction cannot wrap. The limit
  // also keeps a name from being emptied: "the list" has become "list" by now and stays.
  if (unicode::char_count(s) > 5 && unicode::ascii_iequals(s.substr(s.size() - 5), " list")) {
    s = unicode::trim(s.substr(0, s.size() - 5));
  }
  return std::string(s);
}

std::expected<std::optional<std::string>, std::string> find_todo_list_by_name(Store& store, std::string_view name) {
  std::string key = capture_words::fold_key(name);
  // Without this, names made of punctuation alone would all match each other. As it is,
  // create_todo_list makes a new list for each of them.
  if (key.empty()) return std::optional<std::string>();
  // The folding is done in C++, so every list is read and compared here. Sorting by creation time
  // makes the first match the oldest; rowid settles lists created in the same second.
  auto lists = query_rows(store, "SELECT id, name FROM todo_lists ORDER BY created_at, rowid",
                          [](const Row& r) { return std::pair{r.text(0), r.text(1)}; });
  if (!lists) return std::unexpected(sqlite_error_message(lists.error()));
  for (auto& [id, stored] : *lists) {
    if (capture_words::fold_key(stored) == key) return std::optional<std::string>(std::move(id));
  }
  return std::optional<std::string>();
}

std::expected<std::string, std::string> create_todo_list(Store& store, std::string_view name) {
  std::string normalized = normalize_list_name(name);
  auto found = find_todo_list_by_name(store, normalized);
  if (!found) return std::unexpected(found.error());
  // The outer layer is the database result and the inner one the match; an existing list is
  // returned unchanged, keeping its stored spelling.
  if (*found) return std::move(**found);
  std::string id = ids::new_ulid();
  // MAX without GROUP BY yields one row even on an empty table, so the first list is inserted too,
  // with 'a0' || 'x'. After "a0xx" comes "a0xxx": a text sorts after its own prefix, so the new
  // key is the greatest.
  auto inserted = execute(store,
                          "INSERT INTO todo_lists (id, name, order_key) "
                          "SELECT ?1, ?2, COALESCE(MAX(order_key), 'a0') || 'x' FROM todo_lists",
                          id, normalized);
  if (!inserted) return std::unexpected(sqlite_error_message(inserted.error()));
  return id;
}

std::expected<bool, std::string> rename_todo_list(Store& store, std::string_view list_id, std::string_view new_name) {
  std::string normalized = normalize_list_name(new_name);
  auto found = find_todo_list_by_name(store, normalized);
  if (!found) return std::unexpected(found.error());
  // A match on the list itself is allowed, so "Packing" can become "PACKING".
  if (*found && **found != list_id) return std::unexpected("There is already a list called " + normalized);
  auto changed =
      execute(store, "UPDATE todo_lists SET name = ?2, updated_at = datetime('now') WHERE id = ?1", list_id, normalized);
  if (!changed) return std::unexpected(sqlite_error_message(changed.error()));
  return *changed > 0;
}

std::expected<bool, std::string> delete_todo_list(Store& store, std::string_view list_id) {
  auto deleted = execute(store, "DELETE FROM todo_lists WHERE id = ?1", list_id);
  if (!deleted) return std::unexpected(sqlite_error_message(deleted.error()));
  return *deleted > 0;
}

std::expected<std::vector<TodoList>, std::string> list_todo_lists(Store& store) {
  // Counting in subqueries keeps lists without entries in the result, with 0 for both counts. The
  // lambda reads columns by position and must follow the SELECT order.
  return as_text(query_rows(
      store,
      "SELECT l.id, l.name, "
      "(SELECT COUNT(*) FROM todo_entries e WHERE e.list_id = l.id AND e.done = 0), "
      "(SELECT COUNT(*) FROM todo_entries e WHERE e.list_id = l.id), l.updated_at "
      "FROM todo_lists l ORDER BY l.updated_at DESC, l.name ASC",
      [](const Row& r) { return TodoList{r.text(0), r.text(1), r.int64(2), r.int64(3), r.text(4)}; }));
}

std::expected<std::vector<TodoEntry>, std::string> list_todo_entries(Store& store, std::string_view list_id) {
  return as_text(query_rows(
      store,
      "SELECT id, list_id, body, done, promoted_task_id FROM todo_entries WHERE list_id = ?1 ORDER BY order_key",
      [](const Row& r) { return TodoEntry{r.text(0), r.text(1), r.text(2), r.flag(3), r.opt_text(4)}; }, list_id));
}

std::expected<std::string, std::string> add_todo_entry(Store& store, std::string_view list_id, std::string_view body) {
  std::string id = ids::new_ulid();
  std::string cleaned = text::clean_name(body);
  // The greatest key is taken within this list, so two lists can use the same keys, and removing
  // the last entry frees its key for the next. An unknown list still produces a row to insert, so
  // the foreign key refuses it instead of nothing happening silently.
  auto inserted = execute(store,
                          "INSERT INTO todo_entries (id, list_id, body, order_key) "
                          "SELECT ?1, ?2, ?3, COALESCE(MAX(order_key), 'a0') || 'x' FROM todo_entries "
                          "WHERE list_id = ?2",
                          id, list_id, cleaned);
  if (!inserted) return std::unexpected(sqlite_error_message(inserted.error()));
  auto touched = execute(store, "UPDATE todo_lists SET updated_at = datetime('now') WHERE id = ?1", list_id);
  if (!touched) return std::unexpected(sqlite_error_message(touched.error()));
  return id;
}

std::expected<void, std::string> set_todo_entry_done(Store& store, std::string_view entry_id, bool done) {
  return change_then_touch(store, execute(store, "UPDATE todo_entries SET done = ?2 WHERE id = ?1", entry_id, done),
                           entry_id);
}

std::expected<void, std::string> delete_todo_entry(Store& store, std::string_view entry_id) {
  // The list is touched first, while the entry still names it.
  auto touched = touch_list_of_entry(store, entry_id);
  if (!touched) return std::unexpected(sqlite_error_message(touched.error()));
  auto deleted = execute(store, "DELETE FROM todo_entries WHERE id = ?1", entry_id);
  if (!deleted) return std::unexpected(sqlite_error_message(deleted.error()));
  return {};
}

std::expected<void, std::string> promote_todo_entry(Store& store, std::string_view entry_id, std::string_view task_id) {
  // The link and the tick are set by one statement, so an entry cannot end up with just one of
  // them.
  return change_then_touch(
      store,
      execute(store, "UPDATE todo_entries SET promoted_task_id = ?2, done = 1 WHERE id = ?1", entry_id, task_id),
      entry_id);
}

}  // namespace vantu::store
