#include "app/capture/run/context_reads.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <stop_token>
#include <string>

#include "app/base/scoped_stop_token.h"
#include "app/base/state.h"
#include "app/shell/test_app.h"

namespace vantu::pipeline {
namespace {

constexpr int kTasks = 3000;

// Asks `end` once the store's whole read of the task rows has handed out
// row `at` (1-based), as the program's end would while that read runs.
struct EndDuringTheRead {
  std::stop_source end;
  int at = 1;
  int rows = 0;

  static int on_trace(unsigned type, void* self, void* stmt, void*) {
    auto* hook = static_cast<EndDuringTheRead*>(self);
    if (type != SQLITE_TRACE_ROW) return 0;
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql == nullptr || std::string_view(sql).find("FROM tasks t NOT INDEXED") == std::string_view::npos) return 0;
    if (++hook->rows == hook->at) hook->end.request_stop();
    return 0;
  }
};

// A capture's context read on a large store that the program's end catches
// while the rows are read from the store, or while they are being filed:
// it gives up, saying so in the capture's failure, and hands back no part
// of the list, and the next capture's read lists every task.
TEST(ContextReads, AReadTheEndCatchesHandsBackNothingAndTheNextReadIsWhole) {
  struct Case {
    const char* when;
    int at;
  };
  for (const Case& c : {Case{"while the rows are read", 1}, Case{"while the rows are filed", kTasks}}) {
    SCOPED_TRACE(c.when);
    lib::test_support::TestApp test;
    lib::AppState& state = test.state();
    state.store.with([](store::Store& s) {
      ASSERT_TRUE(store::execute(s, "INSERT INTO projects (id, name, order_key) VALUES ('P1', 'Work', 'P1')"));
      ASSERT_TRUE(store::execute(s,
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                                 "INSERT INTO tasks (id, project_id, title, created_at) "
                                 "SELECT 'T' || i, 'P1', 'Pay invoice ' || i, '2025-03-06 09:00:00' FROM n",
                                 kTasks));
    });
    EndDuringTheRead hook;
    hook.at = c.at;
    state.store.with([&](store::Store& s) {
      sqlite3_trace_v2(s.raw(), SQLITE_TRACE_ROW, &EndDuringTheRead::on_trace, &hook);
    });
    {
      lib::ScopedStopToken job(hook.end.get_token());
      auto cut = read_context_rows(state, "2025-03-06 (Thursday) 14:05", "pay the invoice", {}, false);
      ASSERT_FALSE(cut) << "the read ran to its end and listed " << cut->shown.listed.size() << " tasks";
      EXPECT_EQ(cut.error().code, store::read_stopped_error().code);
      EXPECT_EQ(cut.error().message, kReadStoppedAtEnd);
    }
    EXPECT_TRUE(hook.end.stop_requested());
    state.store.with([](store::Store& s) { sqlite3_trace_v2(s.raw(), 0, nullptr, nullptr); });

    auto whole = read_context_rows(state, "2025-03-06 (Thursday) 14:05", "pay the invoice", {}, false);
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(whole->shown.listed.size(), static_cast<std::size_t>(kTasks));
    EXPECT_FALSE(whole->shown.window.empty());
  }
}

}  // namespace
}  // namespace vantu::pipeline
