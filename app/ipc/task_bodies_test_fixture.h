// A headless program over a fresh store for the task, project, to-do and
// image command tests, with plain-SQL helpers and a count of the
// "store-changed" events the pages received.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/ipc/route.h"
#include "app/shell/test_app.h"
#include "core/store/store.h"

namespace vantu::ipc::testing {

class TaskBodiesTest : public ::testing::Test {
 protected:
  lib::test_support::TestApp app;

  CallContext ctx(std::string_view command = "test") const { return CallContext{command, "dashboard", &app.app}; }

  template <class... Args>
  void sql(std::string_view text, const Args&... args) {
    auto r = app.state().store.with([&](store::Store& s) { return store::execute(s, text, args...); });
    ASSERT_TRUE(r) << text << ": " << r.error().message;
  }

  // The one value a one-column query answers, as text ("NULL" for null).
  std::string value(std::string_view text) {
    std::string wrapped = "SELECT CAST((" + std::string(text) + ") AS TEXT)";
    auto r = app.state().store.with([&](store::Store& s) {
      return store::query_row(s, wrapped,
                              [](const store::Row& row) { return row.is_null(0) ? std::string("NULL") : row.text(0); });
    });
    return r ? *r : "error: " + r.error().message;
  }

  // "store-changed" events sent to the dashboard since the last call.
  int changes() {
    int n = 0;
    for (const auto& [event, payload] : app.desktop.windows->events()) {
      if (event == "store-changed") {
        EXPECT_EQ(payload, "{}");
        ++n;
      }
    }
    int fresh = n - seen_;
    seen_ = n;
    return fresh;
  }

  void add_project(std::string_view id, std::string_view name, std::string_view key = "a1") {
    sql("INSERT INTO projects (id, name, order_key) VALUES (?1, ?2, ?3)", id, name, key);
  }
  void add_task(std::string_view id, std::string_view project_id, std::string_view title,
                std::string_view created_at = "2025-03-01 10:00:00", std::string_view status = "open") {
    sql("INSERT INTO tasks (id, project_id, title, status, created_at) VALUES (?1, ?2, ?3, ?4, ?5)", id, project_id,
        title, status, created_at);
  }
  // Shares the project with the user as a viewer: its rows become read-only.
  void make_viewer(std::string_view project_id) {
    sql("UPDATE projects SET shared = 1 WHERE id = ?1", project_id);
    sql("UPDATE project_permissions SET role = 'viewer' WHERE project_id = ?1", project_id);
  }

 private:
  int seen_ = 0;
};

inline constexpr std::string_view kReadOnly =
    "project_read_only: This project cannot be changed. Sync to check your access, or ask its owner for Editor "
    "access.";

}  // namespace vantu::ipc::testing
