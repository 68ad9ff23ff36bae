// One MCP request as the server handles it, from the line read to the answer
// text: the tool list, and one task-list call on stores of 1,000, 10,000 and
// 100,000 tasks in which the project "Backend" holds the first 10,000 (all of
// them in the smaller store). Each call opens the database afresh, as the
// server does; the listed rows stay the same from 10,000 tasks up, so the
// time should too.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/mcp/server.h"
#include "bench/task_store.h"
#include "shared/base/json.h"

namespace vantu::mcp {
namespace {

void answer(benchmark::State& state, std::string_view line) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = *answer_line(line);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_ToolsList(benchmark::State& state) { answer(state, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"); }
BENCHMARK(BM_ToolsList);

void BM_ListTasks(benchmark::State& state, std::string_view arguments) {
  const std::int64_t tasks = state.range(0);
  const std::string& path = bench::shared_store({.tasks = tasks, .listed = std::min<std::int64_t>(tasks, 10000)});
  setenv("VANTU_DB", path.c_str(), 1);
  setenv("VANTU_CWD", "/work/backend", 1);
  unsetenv("VANTU_PROJECT");
  answer(state, fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"vantu_list_tasks",)"
                            R"("arguments":{}}}}})",
                            arguments));
}
BENCHMARK_CAPTURE(BM_ListTasks, open_full, "{}")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListTasks, all_brief, R"({"status":"all","fields":"brief"})")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantu::mcp

BENCHMARK_MAIN();
