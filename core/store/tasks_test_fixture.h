// A fresh store with plain-SQL helpers that put in the projects and tasks a
// task test needs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/store/fresh_store_test_fixture.h"
#include "core/store/store.h"

namespace vantu::store {

class TaskStoreTest : public FreshStoreTest {
 protected:
  void add_project(std::string_view id, std::string_view name) {
    sql("INSERT INTO projects (id, name, order_key) VALUES (?1, ?2, 'a0')", id, name);
  }

  // A task created at `created_at` ("YYYY-MM-DD HH:MM:SS" like SQL's own).
  void add_task(std::string_view id, std::string_view project_id, std::string_view title,
                std::string_view created_at = "2025-03-01 10:00:00", std::string_view status = "open") {
    sql("INSERT INTO tasks (id, project_id, title, status, created_at) VALUES (?1, ?2, ?3, ?4, ?5)", id, project_id,
        title, status, created_at);
  }

  std::optional<std::string> column(std::string_view task_id, std::string_view name) {
    auto v = query_row(
        store, "SELECT " + std::string(name) + " FROM tasks WHERE id = ?1",
        [](const Row& r) { return r.is_null(0) ? std::optional<std::string>() : std::optional(r.text(0)); }, task_id);
    EXPECT_TRUE(v) << name << ": " << (v ? "" : v.error().message);
    return v ? *v : std::nullopt;
  }
};

}  // namespace vantu::store
