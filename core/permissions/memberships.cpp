#include "core/permissions/memberships.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/base/ids.h"
#include "core/store/folders.h"
#include "core/store/projects.h"
#include "core/permissions/roles.h"
#include "core/sync/apply.h"
#include "core/sync/schema.h"
#include "shared/base/unicode.h"

namespace vantu::store {

namespace {

using sync::Membership;

// Every run of white space made one space, both ends trimmed; other bytes kept as they are.
std::string collapse_whitespace(std::string_view text) {
  std::string out;
  bool gap = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (unicode::is_white_space(unicode::next_code_point(text, pos))) {
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

// Gives a placeholder the service's name through the apply step, so the name
// is cleaned and made unique exactly as a pulled rename is. Answers whether
// it was adopted; a refusal is reported and undone, and is no error.
std::expected<bool, std::string> adopt_name(Store& store, const Membership& membership) {
  if (!membership.name || collapse_whitespace(*membership.name).empty() || *membership.name == membership.project_id) {
    return false;
  }
  auto placeholder = query_row(store, "SELECT name = id COLLATE BINARY FROM projects WHERE id = ?1", read_int64,
                               membership.project_id);
  if (!placeholder) return std::unexpected(store::sqlite_error_message(placeholder.error()));
  if (*placeholder == 0) return false;

  auto savepoint = begin_savepoint(store, "membership_name");
  if (!savepoint) return std::unexpected(store::sqlite_error_message(savepoint.error()));
  auto adopted = [&]() -> std::expected<void, std::string> {
    auto now = now_timestamp(store);
    if (!now) return std::unexpected(now.error());
    sync_types::Op op;
    op.op_id = "membership-name";
    op.project_id = membership.project_id;
    op.entity = sync_types::Entity::Project;
    op.entity_id = membership.project_id;
    op.fields = json::Value::object({{"name", *membership.name}});
    op.deleted = false;
    op.client_ts = std::move(*now);
    ApplyReport ignored;
    return apply_op(store, membership.project_id, op, ignored);
  }();
  if (!adopted) {
    fmt::print(stderr, "sync: the service's name for {} was not applied: {}\n", membership.project_id,
               adopted.error());
    return false;  // the savepoint rolls back and releases as it goes
  }
  if (auto released = savepoint->release(); !released) return std::unexpected(store::sqlite_error_message(released.error()));
  return true;
}

// The folder a listed folder name lands in: the local folder of that name,
// or a new one. Its id is "name:" and the name, unless a folder renamed
// since holds that id already.
std::expected<std::string, std::string> folder_for(Store& store, const std::string& name) {
  auto found = find_folder_by_name(store, name);
  if (!found) return std::unexpected(store::sqlite_error_message(found.error()));
  if (*found) return **found;

  std::string id = "name:" + name;
  auto taken = query_row(store, "SELECT EXISTS(SELECT 1 FROM folders WHERE id = ?1)", read_int64, id);
  if (!taken) return std::unexpected(store::sqlite_error_message(taken.error()));
  if (*taken != 0) id = ids::new_ulid();
  auto key = next_order_key(store, OrderTable::Folders);
  if (!key) return std::unexpected(key.error());
  if (auto inserted = insert_folder(store, id, name, *key); !inserted) {
    return std::unexpected(store::sqlite_error_message(inserted.error()));
  }
  return id;
}

// Files the project where the service has it, unless a local placement
// waits to be published. Answers the projects moved (0 or 1).
std::expected<std::size_t, std::string> take_folder(Store& store, const Membership& membership) {
  auto pending = query_row(store,
                           "SELECT f.name IS NOT pp.folder FROM projects p LEFT JOIN folders f ON f.id = p.folder_id "
                           "LEFT JOIN placement_published pp ON pp.project_id = p.id WHERE p.id = ?1",
                           read_int64, membership.project_id);
  if (!pending) return std::unexpected(store::sqlite_error_message(pending.error()));
  if (*pending != 0) return 0;

  std::optional<std::string> folder_id;
  std::optional<std::string> folder_name;
  const std::string wanted = membership.folder ? collapse_whitespace(*membership.folder) : std::string();
  if (!wanted.empty()) {
    auto id = folder_for(store, wanted);
    if (!id) return std::unexpected(id.error());
    auto name = query_row(store, "SELECT name FROM folders WHERE id = ?1", read_text, *id);
    if (!name) return std::unexpected(store::sqlite_error_message(name.error()));
    folder_id = std::move(*id);
    folder_name = std::move(*name);
  }
  auto moved = execute(store, "UPDATE projects SET folder_id = ?1 WHERE id = ?2 AND folder_id IS NOT ?1", folder_id,
                       membership.project_id);
  if (!moved) return std::unexpected(store::sqlite_error_message(moved.error()));
  std::optional<std::string_view> published;
  if (folder_name) published = *folder_name;
  if (auto marked = mark_placement_published(store, membership.project_id, published); !marked) {
    return std::unexpected(marked.error());
  }
  return static_cast<std::size_t>(*moved);
}

// Takes the service's AI exclusion, unless a local one waits to be
// published. A project never published counts as published "not excluded",
// so a placeholder takes the service's flag while a project excluded here
// before its first publication keeps its own.
std::expected<std::size_t, std::string> take_ai_exclusion(Store& store, const Membership& membership) {
  if (!membership.ai_excluded) return 0;
  auto pending = query_row(store,
                           "SELECT EXISTS(SELECT 1 FROM projects p LEFT JOIN exclusion_published ep ON ep.project_id "
                           "= p.id WHERE p.id = ?1 AND COALESCE(ep.excluded, 0) != p.ai_excluded)",
                           read_int64, membership.project_id);
  if (!pending) return std::unexpected(store::sqlite_error_message(pending.error()));
  if (*pending != 0) return 0;

  const bool excluded = *membership.ai_excluded;
  auto changed = execute(store, "UPDATE projects SET ai_excluded = ?1 WHERE id = ?2 AND ai_excluded IS NOT ?1",
                         excluded, membership.project_id);
  if (!changed) return std::unexpected(store::sqlite_error_message(changed.error()));
  if (auto marked = mark_ai_exclusion_published(store, membership.project_id, excluded); !marked) {
    return std::unexpected(marked.error());
  }
  return static_cast<std::size_t>(*changed);
}

// One membership, after the roles; answers the changes it made.
std::expected<std::size_t, std::string> apply_membership(Store& store, const Membership& membership) {
  const std::string& id = membership.project_id;
  auto tombstone = query_optional(store, "SELECT 1 FROM deleted_projects WHERE project_id = ?1", read_int64, id);
  if (!tombstone) return std::unexpected(store::sqlite_error_message(tombstone.error()));
  if (*tombstone) {
    auto stamped = execute(store,
                           "UPDATE deleted_projects SET reshared_at = datetime('now') WHERE project_id = ?1 AND "
                           "reshared_at IS NULL",
                           id);
    if (!stamped) return std::unexpected(store::sqlite_error_message(stamped.error()));
    // Read after the delete, the count decides whether its queued deletes go;
    // the first read that finds others keeping it tells whoever deleted it.
    const std::int64_t others = std::max<std::int64_t>(membership.others, 0);
    auto first = execute(store,
                         "UPDATE deleted_projects SET others_seen = ?2 WHERE project_id = ?1 AND others_seen IS NULL",
                         id, others);
    if (!first) return std::unexpected(store::sqlite_error_message(first.error()));
    if (*first > 0 && others > 0) {
      if (auto noted = note_local_delete(store, id); !noted) return std::unexpected(noted.error());
    }
    auto counted = execute(store, "UPDATE deleted_projects SET others_seen = ?2 WHERE project_id = ?1", id, others);
    if (!counted) return std::unexpected(store::sqlite_error_message(counted.error()));
    return 0;
  }

  std::size_t changes = 0;
  auto key = next_order_key(store, OrderTable::Projects);
  if (!key) return std::unexpected(key.error());
  auto inserted = execute(store,
                          "INSERT INTO projects (id, name, order_key, shared) VALUES (?1, ?1, ?2, 1) "
                          "ON CONFLICT (id) DO NOTHING",
                          id, *key);
  if (!inserted) return std::unexpected(store::sqlite_error_message(inserted.error()));
  changes += static_cast<std::size_t>(*inserted);

  auto named = adopt_name(store, membership);
  if (!named) return std::unexpected(named.error());
  if (*named) ++changes;

  const std::int64_t others = std::max<std::int64_t>(membership.others, 0);
  auto marked = execute(store,
                        "UPDATE projects SET shared=1,others = ?1 WHERE id = ?2 AND (shared<>1 OR others IS NOT ?1)",
                        others, id);
  if (!marked) return std::unexpected(store::sqlite_error_message(marked.error()));
  changes += static_cast<std::size_t>(*marked);

  auto moved = take_folder(store, membership);
  if (!moved) return std::unexpected(moved.error());
  changes += *moved;

  auto excluded = take_ai_exclusion(store, membership);
  if (!excluded) return std::unexpected(excluded.error());
  changes += *excluded;
  return changes;
}

}  // namespace

std::expected<std::size_t, std::string> apply_memberships(Store& store, std::span<const Membership> memberships) {
  auto tx = begin_immediate(store);
  if (!tx) return std::unexpected(store::sqlite_error_message(tx.error()));
  // Listed only so that both publication tables exist below.
  if (auto placements = pending_placements(store); !placements) return std::unexpected(placements.error());
  if (auto exclusions = pending_ai_exclusions(store); !exclusions) return std::unexpected(exclusions.error());
  if (auto raised = execute(store, "UPDATE sync_flags SET applying = 1 WHERE id = 1"); !raised) {
    return std::unexpected(store::sqlite_error_message(raised.error()));
  }

  auto roles = permissions::store_roles(store, memberships);
  if (!roles) return std::unexpected(store::sqlite_error_message(roles.error()));
  std::size_t changes = *roles;
  for (const auto& membership : memberships) {
    auto applied = apply_membership(store, membership);
    if (!applied) return std::unexpected(applied.error());
    changes += *applied;
  }

  if (auto blocked = permissions::block_read_only_projects(store); !blocked) {
    return std::unexpected(store::sqlite_error_message(blocked.error()));
  }
  if (auto lowered = execute(store, "UPDATE sync_flags SET applying = 0 WHERE id = 1"); !lowered) {
    return std::unexpected(store::sqlite_error_message(lowered.error()));
  }
  if (auto committed = tx->commit(); !committed) return std::unexpected(store::sqlite_error_message(committed.error()));
  return changes;
}

}  // namespace vantu::store
