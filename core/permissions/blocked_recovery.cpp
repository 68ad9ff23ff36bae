#include "core/permissions/blocked_recovery.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>

#include "core/permissions/permissions.h"
#include "core/sync/refile.h"
#include "core/sync/schema.h"
#include "shared/base/unicode.h"

namespace vantu::permissions {

namespace {

using sync_types::Entity;

// The field a live entity of this kind cannot do without; empty when the
// kind has none that recovery checks.
std::string_view required_field(std::string_view entity) {
  if (entity == "project") return "name";
  if (entity == "comment") return "body";
  if (entity == "task") return "title";
  return {};
}

// A live state must carry its required field as text with something besides
// white space; a task titled with its own id is a placeholder, not a record.
bool is_complete(const SharedEntityState& state) {
  if (!state.fields) return true;
  auto field = required_field(state.entity);
  if (field.empty()) return true;
  auto it = state.fields->find(field);
  if (it == state.fields->end() || !it->is_string()) return false;
  const auto& text = it->get_ref<const std::string&>();
  if (unicode::trim(text).empty()) return false;
  return state.entity != "task" || text != state.entity_id;
}

// Folds one operation of a wanted entity into its state.
void fold_op(SharedEntityState& state, const sync_types::Op& op) {
  if (op.deleted) {
    state.fields.reset();
  } else {
    if (!state.fields) state.fields = json::Value::object();
    for (auto it = op.fields.begin(); it != op.fields.end(); ++it) (*state.fields)[it.key()] = it.value();
    // A task keeps the time it was first made, which only its first
    // operation knows.
    if (op.entity == Entity::Task && !state.fields->contains("created_at")) {
      (*state.fields)["created_at"] = op.client_ts;
    }
  }
  state.author_id = op.author_id;
}

}  // namespace

std::expected<std::vector<SharedEntityState>, std::string> fold_shared_history(std::string_view project_id,
                                                                               std::span<const EntityKey> keys,
                                                                               sync::SyncTransport& transport) {
  const std::set<EntityKey> wanted(keys.begin(), keys.end());
  std::map<EntityKey, SharedEntityState> states;
  std::uint64_t position = 0;
  constexpr auto kMaxPosition = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

  for (;;) {
    auto page = transport.pull_ops(project_id, static_cast<std::int64_t>(position));
    if (!page) return std::unexpected(page.error());
    if (!transport.account_unchanged()) return std::unexpected(std::string(kAccountChanged));

    const std::uint64_t requested = position;
    for (const auto& op : page->ops) {
      if (auto check = sync_types::check_wire_limits(op); !check) {
        return std::unexpected(sync_types::describe_op_error(check.error()));
      }
      // A position past what the next request can name cannot be verified either.
      if (op.project_id != project_id || op.seq <= position || op.seq > kMaxPosition) {
        return std::unexpected(std::string(kHistoryUnverified));
      }
      position = op.seq;
      EntityKey key{std::string(op.entity.name()), op.entity_id};
      if (!wanted.contains(key)) continue;
      auto it = states.find(key);
      if (it == states.end()) {
        it = states.emplace(key, SharedEntityState{key.entity, key.entity_id, op.author_id, std::nullopt}).first;
      }
      fold_op(it->second, op);
    }
    if (!page->more) break;
    if (position <= requested) return std::unexpected(std::string(kHistoryStalled));
  }

  std::vector<SharedEntityState> out;
  out.reserve(keys.size());
  for (const auto& key : keys) {
    auto node = states.extract(key);
    SharedEntityState state =
        node ? std::move(node.mapped()) : SharedEntityState{key.entity, key.entity_id, "", std::nullopt};
    if (!is_complete(state)) return std::unexpected(std::string(kRecordIncomplete));
    out.push_back(std::move(state));
  }
  return out;
}

std::expected<std::size_t, std::string> recover_blocked_changes(store::Store& store, std::string_view project_id,
                                                                std::string_view expected_owner,
                                                                std::span<const SharedEntityState> states,
                                                                const sync::ApplyRemoteOp& apply) {
  // Every early return drops the transaction, which rolls it back.
  auto tx = store::begin_immediate(store);
  if (!tx) return std::unexpected(store::sqlite_error_message(tx.error()));
  auto owner = current_owner_id(store);
  if (!owner) return std::unexpected(store::sqlite_error_message(owner.error()));
  if (*owner != expected_owner) return std::unexpected(std::string(kAccountChanged));

  auto pending = blocked_entities(store, project_id);
  if (!pending) return std::unexpected(store::sqlite_error_message(pending.error()));
  std::set<EntityKey> folded;
  for (const auto& s : states) folded.insert(EntityKey{s.entity, s.entity_id});
  if (std::set<EntityKey>(pending->begin(), pending->end()) != folded) {
    return std::unexpected(std::string(kPendingChanged));
  }

  if (auto r = store::recover_blocked_change(store, states, project_id, *owner, apply); !r) {
    return std::unexpected(r.error());
  }
  if (auto c = tx->commit(); !c) return std::unexpected(store::sqlite_error_message(c.error()));
  return states.size();
}

}  // namespace vantu::permissions

namespace vantu::store {

namespace {

using permissions::SharedEntityState;
using sync_types::Entity;

// Projects before tasks before the rest, so that every row restored finds
// the rows it hangs off already in place.
int restore_rank(std::string_view entity) {
  if (entity == "project") return 0;
  if (entity == "task") return 1;
  return 2;
}

// A shared task state written as a full snapshot: every synced field
// present, and the two the table cannot leave empty given their defaults.
json::Value completed_task_fields(json::Value fields) {
  for (auto key : kTaskFields) {
    if (!fields.contains(key)) fields[std::string(key)] = nullptr;
  }
  if (fields["status"].is_null()) fields["status"] = "open";
  if (fields["priority"].is_null()) fields["priority"] = "normal";
  return fields;
}

std::expected<void, std::string> run(Store& store, std::string_view sql) {
  auto r = execute(store, sql);
  if (!r) return std::unexpected(sqlite_error_message(r.error()));
  return {};
}

// The owner's pending saved edits of one task of the project (bound: owner,
// project, task); a departure of it, or its whole row (a creation or a
// move's arrival).
constexpr std::string_view kSavedTaskEdits =
    "FROM project_blocked_changes b WHERE b.owner_id = ?1 AND b.project_id = ?2 AND b.entity = 'task' AND "
    "b.entity_id = ?3 AND b.recovered_at IS NULL";
constexpr std::string_view kSavedDeparture = "json_extract(b.operation_json, '$.deleted') = 1";
constexpr std::string_view kSavedArrival =
    "CASE WHEN json_valid(json_extract(b.operation_json, '$.fields')) THEN "
    "json_type(json_extract(b.operation_json, '$.fields'), '$.created_at') END IS NOT NULL";

// Where a blocked task goes instead of where the project's shared history
// has it, when this device moved it between projects before the role
// changed; written with `applying` raised, so only the rows that
// queue_task_left and queue_task_return queue tell the logs.
//
// Moved out of the project (the shared history still holds it, and the
// departure is saved): it comes back, and the project it went to hears it
// left. Moved in from a project the user may still change (the history has
// no such task, and the arrival is saved): it goes back there with its
// comments and occurrences, announced again, rather than being deleted.
// Answers whether the state was taken care of here.
std::expected<bool, std::string> refile_moved_task(Store& store, const SharedEntityState& state,
                                                   std::string_view project_id, std::string_view owner_id) {
  auto filed = query_optional(store, "SELECT project_id FROM tasks WHERE id = ?1", read_text, state.entity_id);
  if (!filed) return std::unexpected(sqlite_error_message(filed.error()));
  if (!*filed) return false;
  const std::string& here = **filed;
  const auto saved = [&](std::string_view which) -> std::expected<bool, std::string> {
    auto found = query_row(store, fmt::format("SELECT EXISTS(SELECT 1 {} AND {})", kSavedTaskEdits, which),
                           read_int64, owner_id, project_id, state.entity_id);
    if (!found) return std::unexpected(sqlite_error_message(found.error()));
    return *found != 0;
  };
  const auto forget_move = [&]() -> std::expected<void, std::string> {
    auto r = execute(store, "DELETE FROM task_move_origins WHERE task_id = ?1", state.entity_id);
    if (!r) return std::unexpected(sqlite_error_message(r.error()));
    return {};
  };
  const auto file_under = [&](std::string_view project) -> std::expected<void, std::string> {
    auto r = execute(store, "UPDATE tasks SET project_id = ?2 WHERE id = ?1", state.entity_id, project);
    if (!r) return std::unexpected(sqlite_error_message(r.error()));
    return forget_move();
  };

  if (state.fields) {
    if (here == project_id) return false;
    auto departed = saved(kSavedDeparture);
    if (!departed || !*departed) return departed;
    if (auto r = file_under(project_id); !r) return std::unexpected(r.error());
    if (auto r = queue_task_left(store, here, state.entity_id); !r) return std::unexpected(r.error());
    return false;  // the shared state is applied over it as usual
  }

  // A move in that the log took is the log's to undo; only one whose
  // arrival was saved here goes back.
  if (here != project_id) return false;
  auto arrived = saved(kSavedArrival);
  if (!arrived || !*arrived) return arrived;
  auto origin = query_optional(store, "SELECT from_project_id FROM task_move_origins WHERE task_id = ?1 AND "
                               "project_id = ?2 AND from_project_id <> ?2",
                               read_text, state.entity_id, project_id);
  if (!origin) return std::unexpected(sqlite_error_message(origin.error()));
  if (!*origin) return false;
  auto editable = permissions::can_edit_project(store, **origin);
  if (!editable) return std::unexpected(sqlite_error_message(editable.error()));
  if (*editable) {
    if (auto r = file_under(**origin); !r) return std::unexpected(r.error());
    if (auto r = queue_task_return(store, **origin, state.entity_id, owner_id); !r) return std::unexpected(r.error());
    return true;
  }
  // Its project is gone or read only: the task is deleted, and its comments
  // and occurrences, which go with it, are kept with its saved arrival.
  auto kept = execute(
      store,
      fmt::format(
          "UPDATE project_blocked_changes SET snapshot_json = json_set(COALESCE(snapshot_json, '{{}}'), "
          "'$.comments', (SELECT json_group_array(json_object('id', id, 'body', body, 'author_id', author_id, "
          "'author_email', author_email, 'origin', origin, 'created_at', created_at)) FROM (SELECT * FROM comments "
          "WHERE task_id = ?3 ORDER BY created_at, id)), '$.occurrences', (SELECT json_group_array(json_object('id', "
          "id, 'slot', slot, 'done_at', done_at, 'origin', origin)) FROM (SELECT * FROM occurrences WHERE task_id = "
          "?3 ORDER BY slot))) WHERE owner_id = ?1 AND op_id = (SELECT b.op_id {} AND {} ORDER BY b.created_at, "
          "b.op_id LIMIT 1)",
          kSavedTaskEdits, kSavedArrival),
      owner_id, project_id, state.entity_id);
  if (!kept) return std::unexpected(sqlite_error_message(kept.error()));
  if (auto r = forget_move(); !r) return std::unexpected(r.error());
  return false;
}

}  // namespace

std::expected<void, std::string> recover_blocked_change(Store& store, std::span<const SharedEntityState> states,
                                                        std::string_view project_id, std::string_view owner_id,
                                                        const sync::ApplyRemoteOp& apply) {
  if (auto r = run(store, "UPDATE sync_flags SET applying = 1 WHERE id = 1"); !r) return r;

  std::vector<const SharedEntityState*> ordered;
  ordered.reserve(states.size());
  for (const auto& s : states) ordered.push_back(&s);
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
    return restore_rank(a->entity) < restore_rank(b->entity);
  });

  for (const auto* state : ordered) {
    auto kind = Entity::from_name(state->entity);
    if (!kind) return std::unexpected(std::string(kUnknownSavedEntity));
    switch (*kind) {
      case Entity::Project:
        if (!state->fields || state->entity_id != project_id) return std::unexpected(std::string(kProjectNotRestored));
        break;
      case Entity::Folder:
      case Entity::TaskLink: return std::unexpected(std::string(kManualReview));
      case Entity::Task: {
        auto refiled = refile_moved_task(store, *state, project_id, owner_id);
        if (!refiled) return std::unexpected(refiled.error());
        if (*refiled) continue;
        break;
      }
      default: break;
    }
    if (*kind == Entity::Attachment && !state->fields) {
      // Keep the file as an orphaned image rather than deleting it.
      auto r = execute(store,
                       "UPDATE attachments SET orphaned_from=COALESCE((SELECT title FROM tasks WHERE id=task_id),"
                       "'a saved change'),task_id=NULL WHERE id=?1 AND task_id IN (SELECT id FROM tasks WHERE "
                       "project_id=?2)",
                       state->entity_id, project_id);
      if (!r) return std::unexpected(sqlite_error_message(r.error()));
      continue;
    }

    sync_types::Op op;
    op.op_id = kRecoveryOpId;
    op.project_id = project_id;
    op.entity = *kind;
    op.entity_id = state->entity_id;
    op.author_id = state->author_id;
    op.seq = 0;
    op.deleted = !state->fields;
    if (state->fields) {
      op.fields = *kind == Entity::Task ? completed_task_fields(*state->fields) : *state->fields;
    } else {
      op.fields = json::Value::object();
    }
    auto created = op.fields.find("created_at");
    op.client_ts = created != op.fields.end() && created->is_string() ? created->get<std::string>()
                                                                       : std::string(kRecoveryEpoch);
    if (auto r = apply(store, project_id, op); !r) return r;
  }

  auto stamped = execute(store,
                         "UPDATE project_blocked_changes SET recovered_at=strftime('%Y-%m-%dT%H:%M:%fZ','now') "
                         "WHERE owner_id=?1 AND project_id=?2 AND recovered_at IS NULL",
                         owner_id, project_id);
  if (!stamped) return std::unexpected(sqlite_error_message(stamped.error()));
  return run(store, "UPDATE sync_flags SET applying = 0 WHERE id = 1");
}

}  // namespace vantu::store
