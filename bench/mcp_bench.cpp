// One MCP request as the server handles it, from the line read to the answer
// text: the tool list, and the task list of a project with 10,000 tasks (each
// call opens the database afresh, as the server does).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>

#include "app/mcp/server.h"
#include "core/store/store.h"
#include "shared/base/json.h"
#include "testing/temp_dir.h"

namespace vantu::mcp {
namespace {

void must(bool ok, std::string_view what) {
  if (!ok) {
    fmt::print(stderr, "setup failed: {}\n", what);
    std::abort();
  }
}

// 10,000 tasks in the project "Backend", every third one done and every
// other one with three lines of details.
void make_store(const std::string& path) {
  auto store = store::open(path);
  must(store.has_value(), "open");
  auto tx = store::begin_immediate(*store);
  must(tx.has_value(), "begin");
  must(store::execute(*store, "INSERT INTO projects (id, name, order_key) VALUES ('p1', 'Backend', 'a1')").has_value(),
       "project");
  for (int i = 0; i < 10000; ++i) {
    std::optional<std::string> details;
    if (i % 2 == 0) details = fmt::format("Do item {}.\n\n**Why**\nIt matters.", i);
    must(store::execute(*store,
                        "INSERT INTO tasks (id, project_id, title, status, details, created_at, estimate_minutes) "
                        "VALUES (?1, 'p1', ?2, ?3, ?4, datetime('2025-01-01', ?5), 30)",
                        fmt::format("T{:06}", i), fmt::format("Task number {}", i), i % 3 == 0 ? "done" : "open",
                        details, fmt::format("+{} minutes", i))
             .has_value(),
         "task");
  }
  must(tx->commit().has_value(), "commit");
}

void answer(benchmark::State& state, std::string_view line) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto a = answer_line(line);
    std::string text = json::dump(*a);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_ToolsList(benchmark::State& state) { answer(state, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"); }
BENCHMARK(BM_ToolsList);

void BM_ListTasks10k(benchmark::State& state, std::string_view arguments) {
  testing::TempDir dir;
  const std::string path = dir.file("vantu.db");
  make_store(path);
  setenv("VANTU_DB", path.c_str(), 1);
  setenv("VANTU_CWD", "/work/backend", 1);
  unsetenv("VANTU_PROJECT");
  answer(state, fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"vantu_list_tasks",)"
                            R"("arguments":{}}}}})",
                            arguments));
}
BENCHMARK_CAPTURE(BM_ListTasks10k, open_full, "{}")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListTasks10k, all_brief, R"({"status":"all","fields":"brief"})")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantu::mcp

BENCHMARK_MAIN();
