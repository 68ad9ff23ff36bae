// A fresh store for applier tests, with a helper that applies a list inside a
// committed transaction, as a capture commit does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/action_json.h"
#include "core/actions/apply.h"
#include "core/store/tasks_test_fixture.h"

namespace vantu::store {

class ApplyTest : public TaskStoreTest {
 protected:
  // Applies and commits; a failure fails the test and gives an empty record.
  Applied apply(std::vector<Action>& actions, TaskOrigin origin = TaskOrigin::Voice) {
    auto tx = begin_immediate(store);
    EXPECT_TRUE(tx) << (tx ? "" : tx.error().message);
    if (!tx) return {};
    auto applied = apply_actions(store, actions, origin);
    EXPECT_TRUE(applied) << (applied ? "" : applied.error().message);
    if (!applied) return {};
    auto committed = tx->commit();
    EXPECT_TRUE(committed) << (committed ? "" : committed.error().message);
    return std::move(*applied);
  }

  Applied apply_one(Action& action, TaskOrigin origin = TaskOrigin::Voice) {
    std::vector<Action> list{action};
    Applied applied = apply(list, origin);
    action = list.front();
    return applied;
  }

  static std::string json_of(const Action& action) {
    std::string out;
    action_to_json(action, out);
    return out;
  }

  std::string project_id_of(std::string_view name) {
    auto id = query_row(store, "SELECT id FROM projects WHERE name = ?1", read_text, name);
    EXPECT_TRUE(id) << name;
    return id ? *id : std::string();
  }
};

}  // namespace vantu::store
