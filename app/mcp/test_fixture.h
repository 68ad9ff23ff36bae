// Shared by the MCP server's tests: environment variables set for one test,
// and a fresh database that the tools open through VANTU_DB, with the
// working directory given by VANTU_CWD.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/mcp/tools.h"
#include "core/store/store.h"
#include "shared/base/json.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/temp_store.h"

namespace vantu::mcp {

using testing::ScopedEnv;

class McpStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::string db_path = dir.file("vantu.db");
  store::Store db = testing::open_test_store(dir);
  ScopedEnv db_env{"VANTU_DB", db_path.c_str()};
  ScopedEnv cwd_env{"VANTU_CWD", "/tmp/w/Backend"};
  ScopedEnv project_env{"VANTU_PROJECT", nullptr};

  // Runs one statement that must succeed.
  template <class... Args>
  void sql(std::string_view text, const Args&... args) {
    auto r = store::execute(db, text, args...);
    ASSERT_TRUE(r) << text << ": " << r.error().message;
  }

  std::int64_t count(std::string_view text) {
    auto n = store::query_row(db, text, store::read_int64);
    EXPECT_TRUE(n) << text << ": " << (n ? "" : n.error().message);
    return n ? *n : -1;
  }

  // Projects sort by `order_key`; states are "", "archived", "aside" or "both".
  void add_project(std::string_view id, std::string_view name, std::string_view order_key,
                   std::string_view state = "") {
    const bool archived = state == "archived" || state == "both";
    const bool aside = state == "aside" || state == "both";
    sql("INSERT INTO projects (id, name, order_key, archived_at, ai_excluded) VALUES "
        "(?1, ?2, ?3, CASE WHEN ?4 THEN datetime('now') END, ?5)",
        id, name, order_key, archived, aside);
  }

  void add_task(std::string_view id, std::string_view project_id, std::string_view title,
                std::string_view status = "open", std::optional<std::string_view> details = std::nullopt,
                std::string_view created_at = "2025-03-01 10:00:00") {
    sql("INSERT INTO tasks (id, project_id, title, status, details, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)", id,
        project_id, title, status, details, created_at);
  }

  void add_alias(std::string_view alias_key, std::string_view project_id) {
    sql("INSERT INTO project_aliases (alias, label, project_id) VALUES (?1, ?1, ?2)", alias_key, project_id);
  }

  static json::Node args(std::string_view text) {
    auto node = json::parse_node(text);
    EXPECT_TRUE(node) << text;
    return node ? std::move(*node) : json::Node::object();
  }

  // The text of a call that must succeed, or of one that must fail.
  static std::string ok(std::string_view tool, std::string_view arguments = "{}") {
    auto r = call_tool(tool, args(arguments));
    EXPECT_TRUE(r) << tool << " " << arguments << ": " << r.error();
    return r ? *r : r.error();
  }
  static std::string refused(std::string_view tool, std::string_view arguments = "{}") {
    auto r = call_tool(tool, args(arguments));
    EXPECT_FALSE(r) << tool << " " << arguments << ": " << (r ? *r : "");
    return r ? *r : r.error();
  }
};

}  // namespace vantu::mcp
