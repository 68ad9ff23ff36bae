// A fresh store with the commit and undo calls the capture tests make, and
// plain-SQL helpers to set up and inspect rows.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/compose/capture_commit.h"
#include "core/store/store.h"
#include "core/actions/undo.h"
#include "testing/temp_dir.h"
#include "testing/temp_store.h"

namespace vantu::store {

class CaptureStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::string path = dir.file("vantu.db");
  Store store = testing::open_test_store(dir);

  template <class... Args>
  void sql(std::string_view text, const Args&... args) {
    auto r = execute(store, text, args...);
    ASSERT_TRUE(r) << text << ": " << r.error().message;
  }

  // The first column of the first row as text, none for NULL or no row.
  template <class... Args>
  std::optional<std::string> value(std::string_view text, const Args&... args) {
    auto v = query_optional(
        store, text, [](const Row& r) { return r.is_null(0) ? std::optional<std::string>() : r.text(0); }, args...);
    EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().message);
    return v && *v ? **v : std::nullopt;
  }

  template <class... Args>
  std::int64_t count(std::string_view text, const Args&... args) {
    auto n = query_row(store, text, read_int64, args...);
    EXPECT_TRUE(n) << text << ": " << (n ? "" : n.error().message);
    return n ? *n : -1;
  }

  void add_project(std::string_view id, std::string_view name) {
    sql("INSERT INTO projects (id, name, order_key) VALUES (?1, ?2, 'a0')", id, name);
  }
  void add_task(std::string_view id, std::string_view project_id, std::string_view title,
                std::string_view created_at = "2025-03-01 10:00:00") {
    sql("INSERT INTO tasks (id, project_id, title, created_at) VALUES (?1, ?2, ?3, ?4)", id, project_id, title,
        created_at);
  }

  CommittedCapture commit(std::vector<Action> actions, TaskOrigin origin = TaskOrigin::Manual,
                          CaptureInput input = {.transcript = "Changed by hand."}) {
    auto c = commit_capture(store, actions, input, origin);
    EXPECT_TRUE(c) << (c ? "" : c.error());
    return c ? std::move(*c) : CommittedCapture{};
  }

  UndoCounts undo(std::string_view capture_id) {
    auto u = undo_capture(store, capture_id);
    EXPECT_TRUE(u) << (u ? "" : u.error());
    EXPECT_FALSE(store.in_transaction());
    return u ? std::move(*u) : UndoCounts{};
  }

  std::string undo_error(std::string_view capture_id) {
    auto u = undo_capture(store, capture_id);
    EXPECT_FALSE(store.in_transaction());
    return u ? std::string("undone") : u.error();
  }

  // A capture row with a hand-written log and no local metadata, as an
  // older version left it.
  void add_old_capture(std::string_view id, std::string_view actions_json,
                       std::string_view created_at = "2025-03-01 09:00:00") {
    sql("INSERT INTO captures (id, transcript, actions_json, created_at) VALUES (?1, 'old', ?2, ?3)", id, actions_json,
        created_at);
  }
};

}  // namespace vantu::store
