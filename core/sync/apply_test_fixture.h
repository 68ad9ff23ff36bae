// A fresh store for the apply and set-aside tests, with plain-SQL helpers and
// a builder of pulled operations in their wire form.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/fresh_store_test_fixture.h"
#include "core/store/store.h"
#include "core/sync/apply.h"
#include "shared/sync_types.h"

namespace vantu::store {

class PulledApplyTest : public FreshStoreTest {
 protected:
  ApplyReport report;

  // One operation straight through apply_op, with the applying flag raised
  // around it as every caller does; counts go to `report`.
  std::expected<void, std::string> apply(std::string_view log, const sync_types::Op& op) {
    sql("UPDATE sync_flags SET applying = 1 WHERE id = 1");
    auto r = apply_op(store, log, op, report);
    sql("UPDATE sync_flags SET applying = 0 WHERE id = 1");
    return r;
  }

  void add_project(std::string_view id, std::string_view name, bool shared = false) {
    sql("INSERT INTO projects (id, name, order_key, shared) VALUES (?1, ?2, 'V', ?3)", id, name,
        std::int64_t{shared ? 1 : 0});
  }

  void add_task(std::string_view id, std::string_view project_id, std::string_view title) {
    sql("INSERT INTO tasks (id, project_id, title) VALUES (?1, ?2, ?3)", id, project_id, title);
  }

  // A row set aside earlier, as the page applier writes it.
  void set_aside(std::string_view op_id, std::string_view project_id, std::int64_t seq, std::string_view entity,
                 std::string_view entity_id, bool deleted, std::string_view fields, std::string_view reason,
                 std::int64_t attempts = 1, std::string_view first_seen = "2025-03-01 10:00:00") {
    sql("INSERT INTO quarantined_ops (op_id, project_id, seq, entity, entity_id, deleted, fields, reason, client_ts, "
        "author_id, attempts, first_seen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, '2025-03-01T10:00:00.000Z', "
        "'user-2', ?9, ?10)",
        op_id, project_id, seq, entity, entity_id, std::int64_t{deleted ? 1 : 0}, fields, reason, attempts,
        first_seen);
  }
};

// An operation of a pull page; its op id is "op-<seq>" unless given.
inline sync_types::Op make_op(std::uint64_t seq, sync_types::Entity entity, std::string_view entity_id,
                              std::string_view fields = "{}", bool deleted = false, std::string_view op_id = {}) {
  sync_types::Op op;
  op.seq = seq;
  op.op_id = op_id.empty() ? "op-" + std::to_string(seq) : std::string(op_id);
  op.project_id = "P";
  op.entity = entity;
  op.entity_id = std::string(entity_id);
  op.fields = json::parse(fields).value();
  op.deleted = deleted;
  op.client_ts = "2025-03-01T10:00:00.000Z";
  op.author_id = "user-2";
  return op;
}

inline sync_types::Op task_op(std::uint64_t seq, std::string_view task_id, std::string_view fields) {
  return make_op(seq, sync_types::Entity::Task, task_id, fields);
}

inline sync_types::Op task_delete(std::uint64_t seq, std::string_view task_id) {
  return make_op(seq, sync_types::Entity::Task, task_id, "{}", true);
}

}  // namespace vantu::store
