// Folders in the store: the `Folder` record of the sidebar, its lookups, and
// the writes on `folders`, archiving included (a folder carries its projects).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store/store.h"

namespace vantu::store {

// One sidebar folder; the field order is also the JSON key order.
struct Folder {
  std::string id;
  std::string name;
  std::int64_t sort_order = 0;
  bool collapsed = false;
  bool archived = false;
  bool shared = false;

  bool operator==(const Folder&) const = default;
};

void to_json(nlohmann::ordered_json& j, const Folder& f);

// Every folder, in order_key order.
DbResult<std::vector<Folder>> list_folders(Store& store);
DbResult<std::vector<std::string>> list_folder_names(Store& store);
// The folder a name designates: the first in order whose fold key equals the
// name's; none for a name with an empty key.
DbResult<std::optional<std::string>> find_folder_by_name(Store& store, std::string_view name);

// Makes a folder from a cleaned, not yet used name, placed last; the new id.
std::expected<std::string, std::string> create_folder(Store& store, std::string_view name);
// Inserts one folders row as given (the sync engine files shared projects
// under folders it makes this way).
DbResult<void> insert_folder(Store& store, std::string_view id, std::string_view name, std::string_view order_key);

std::expected<void, std::string> rename_folder(Store& store, std::string_view folder_id, std::string_view name);
// Deletes the folder and leaves its projects in no folder. Opens its own
// transaction.
std::expected<void, std::string> delete_folder(Store& store, std::string_view folder_id);

// One step earlier (negative direction) or later. Runs without a transaction
// of its own.
std::expected<void, std::string> move_folder(Store& store, std::string_view folder_id, std::int64_t direction);

// Adopts a folder order that arrived by sync: the named folders first in the
// given order, then the rest in their current order. Returns how many folders
// got new keys, 0 when the order already holds.
std::expected<std::size_t, std::string> apply_folder_order(Store& store, const std::vector<std::string>& names);

// Archives the folder with its active projects, or unarchives it with the
// projects it took along. Works in a savepoint, so it may run inside the
// caller's transaction.
std::expected<void, std::string> set_folder_archived(Store& store, std::string_view folder_id, bool archived);
std::expected<void, std::string> set_folder_collapsed(Store& store, std::string_view folder_id, bool collapsed);

}  // namespace vantu::store
