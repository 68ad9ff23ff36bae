// Plain to-do lists: named lists of short lines that can be ticked, removed or
// promoted into a task. Lists are named by voice, so they are found by a
// forgiving comparison of names ("the shopping list" is the list "shopping").
//
// New lists and entries take append keys: the greatest key so far followed by
// "x", the first one "a0x". Nothing is ever moved.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"
#include "shared/base/json.h"

namespace vantu::store {

struct TodoList {
  std::string id;
  std::string name;
  std::int64_t open_count = 0;   // entries not ticked
  std::int64_t total_count = 0;  // all entries
  std::string updated_at;
  bool operator==(const TodoList&) const = default;
};

struct TodoEntry {
  std::string id;
  std::string list_id;
  std::string body;
  bool done = false;
  std::optional<std::string> promoted_task_id;
  bool operator==(const TodoEntry&) const = default;
};

json::Value to_json(const TodoList& list);
json::Value to_json(const TodoEntry& entry);

// Trimmed, with one leading "the " and one trailing " list" dropped (ASCII
// case ignored): "The Shopping List" is "Shopping".
std::string normalize_list_name(std::string_view name);

// The oldest list whose name has the same comparison key; none for a name
// that holds nothing to compare.
std::expected<std::optional<std::string>, std::string> find_todo_list_by_name(Store& store, std::string_view name);
// The id of the list with a matching name, or of a new one.
std::expected<std::string, std::string> create_todo_list(Store& store, std::string_view name);
// Whether a list row changed; refuses a name that another list already has.
std::expected<bool, std::string> rename_todo_list(Store& store, std::string_view list_id, std::string_view new_name);
// Whether a list row was deleted; its entries go with it.
std::expected<bool, std::string> delete_todo_list(Store& store, std::string_view list_id);
// Most recently changed first, then by name.
std::expected<std::vector<TodoList>, std::string> list_todo_lists(Store& store);
// The list's entries in list order.
std::expected<std::vector<TodoEntry>, std::string> list_todo_entries(Store& store, std::string_view list_id);

// The entry operations below also mark the list as changed just now. None
// opens a transaction: inside the applier's they land or go with it.
std::expected<std::string, std::string> add_todo_entry(Store& store, std::string_view list_id, std::string_view body);
std::expected<void, std::string> set_todo_entry_done(Store& store, std::string_view entry_id, bool done);
std::expected<void, std::string> delete_todo_entry(Store& store, std::string_view entry_id);
// Records that the entry became the (already created) task, and ticks it.
std::expected<void, std::string> promote_todo_entry(Store& store, std::string_view entry_id, std::string_view task_id);

}  // namespace vantu::store
