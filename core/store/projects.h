// Projects in the store: the `Project` record the sidebar, the prompt and the
// sharing commands read, the lookups by spoken or typed name, and every write
// on `projects` except sharing and aliases (store_sharing.h, store_aliases.h).
// Folders are in store_folders.h.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store/store.h"

namespace vantu::store {

// One project as the web interface and the prompt see it; the field order is
// also the JSON key order.
struct Project {
  std::string id;
  std::string name;
  std::int64_t open_count = 0;     // tasks whose status is not 'done'
  std::int64_t open_by_agent = 0;  // the part of open_count made through the MCP server
  std::optional<std::string> folder_id;
  std::optional<std::string> folder_name;
  bool archived = false;
  bool ai_excluded = false;
  bool shared = false;
  bool shared_with_others = false;
  bool can_edit = false;
  std::optional<std::string> read_only_reason;
  std::optional<std::string> membership_role;

  bool operator==(const Project&) const = default;
};

void to_json(nlohmann::ordered_json& j, const Project& p);

// The two tables whose rows carry fractional order keys.
enum class OrderTable { Projects, Folders };

// Every project, in order_key order.
DbResult<std::vector<Project>> list_projects(Store& store);
// The projects the language model may see: list_projects without the ones
// the user excluded from AI. Archived projects stay.
DbResult<std::vector<Project>> list_projects_for_ai(Store& store);
// A project's open_count and open_by_agent, as a caller that keeps every
// task row in step with the store can count them itself.
struct OpenTaskCounts {
  std::int64_t open = 0;
  std::int64_t open_by_agent = 0;
};
// list_projects_for_ai with the two counts taken from `counts(project id)`
// instead of counted over the tasks, which on a large store is most of the
// read; everything else as list_projects_for_ai reads it.
DbResult<std::vector<Project>> list_projects_for_ai(Store& store,
                                                    const std::function<OpenTaskCounts(std::string_view)>& counts);
// The SQL list_projects runs, so that tests can ask SQLite how it plans it.
std::string_view list_projects_sql();
// The project a name designates: the first in order whose fold key equals the
// name's; none for a name with an empty key.
DbResult<std::optional<std::string>> find_project_by_name(Store& store, std::string_view name);
DbResult<bool> project_exists(Store& store, std::string_view project_id);

// The key after the greatest order_key of the table (the first key for an
// empty one). New rows therefore sort after every existing row.
std::expected<std::string, std::string> next_order_key(Store& store, OrderTable table);

// Find or create: the id of the project the name designates, made (cleaned,
// placed last) when none does; a made project's name as given is appended to
// `created`. A name with nothing to match on is refused with a sentence (the
// inner error), since such a project could never be found again and every
// later create would collide with it. The outer error is a failure of the
// database, never a refusal: callers end their whole change on it.
DbResult<std::expected<std::string, std::string>> create_project(Store& store, std::string_view name,
                                                                 std::vector<std::string>& created);

std::expected<void, std::string> rename_project(Store& store, std::string_view project_id, std::string_view name);

// Deletes the project with its tasks and their attachments and leaves a
// tombstone so that sync cannot bring it back. Refuses a project that other
// people share. Opens its own transaction; returns the project rows deleted.
std::expected<int, std::string> delete_project(Store& store, std::string_view project_id);

// The tombstone a deleted project leaves so that sync does not bring it back,
// with its name and the account signed in (none: signed out); a delete made
// again starts its wait for the service's member count afresh.
DbResult<void> leave_project_tombstone(Store& store, std::string_view project_id, std::string_view name);

// A delete that stayed on this device because others share the project, as
// told to the account that made it until that account dismisses it. Field
// order is the JSON key order.
struct LocalDeleteNote {
  std::string project_id;
  std::string name;  // the project's name at its delete
  std::string noticed_at;

  bool operator==(const LocalDeleteNote&) const = default;
};

void to_json(nlohmann::ordered_json& j, const LocalDeleteNote& n);

// Notes the tombstoned project's delete for the account signed in at the
// delete (else the signed-in one), once: a pass read that others keep it.
std::expected<void, std::string> note_local_delete(Store& store, std::string_view project_id);
// The account's notes, newest first.
std::expected<std::vector<LocalDeleteNote>, std::string> list_local_delete_notes(Store& store,
                                                                                 std::string_view account);
// Returns the number of the account's notes deleted.
std::expected<int, std::string> dismiss_local_delete_note(Store& store, std::string_view account,
                                                         std::string_view project_id);

// Files the project under a folder (none: in no folder); the order key stays.
std::expected<void, std::string> move_project_to_folder(Store& store, std::string_view project_id,
                                                        const std::optional<std::string>& folder_id);

// One step earlier (negative direction) or later among the projects of the
// same folder. Runs without a transaction of its own.
std::expected<void, std::string> move_project(Store& store, std::string_view project_id, std::int64_t direction);

// Drag and drop: files the project under `folder_id` and puts it before
// `before`, or after the folder's last project when no target is given.
// Opens its own transaction.
std::expected<void, std::string> place_project(Store& store, std::string_view project_id,
                                               const std::optional<std::string>& folder_id,
                                               const std::optional<std::string>& before);

// Archives or unarchives one project; `archived_with_folder` is left alone.
std::expected<void, std::string> set_project_archived(Store& store, std::string_view project_id, bool archived);
std::expected<void, std::string> set_project_ai_excluded(Store& store, std::string_view project_id, bool excluded);

namespace detail {
// Runs `sql` (selecting id, name in order) and returns the id of the first row
// whose name folds to the same key as `name`; none for an empty key, without
// running the query.
DbResult<std::optional<std::string>> find_id_by_name_key(Store& store, std::string_view sql, std::string_view name);
// The key for a one-step move: `nearest` holds the (at most two) nearest keys
// in the direction of travel, nearest first. None when there is no neighbour.
std::expected<std::optional<std::string>, std::string> one_step_key(const std::vector<std::string>& nearest,
                                                                    bool later);
}  // namespace detail

}  // namespace vantu::store
