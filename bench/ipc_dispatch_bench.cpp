// The dispatcher's per-call costs: finding the route of each of the 193
// command names, rejecting names no route bears, and reading the three
// arguments of set_task_due from the call's JSON text.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/ipc/dispatch.h"

namespace vantu::ipc {
namespace {

// One lookup of every route name per iteration.
void BM_FindEveryRoute(benchmark::State& state) {
  const RouteTable& table = program_routes();
  std::vector<std::string> names;
  for (const Route& route : table.routes()) names.emplace_back(route.name);
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(table.find(name));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(BM_FindEveryRoute);

// Misses of every kind: outside the length gate, a length no route has, and
// names one byte off a real one (case, last byte, a trailing blank).
void BM_FindMisses(benchmark::State& state) {
  const RouteTable& table = program_routes();
  std::vector<std::string> misses = {"touche", std::string(32, 'a'), std::string(25, 'a'), std::string(29, 'a')};
  for (const Route& route : table.routes()) {
    std::string upper(route.name);
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    std::string last(route.name);
    last.back() = 'z' == last.back() ? 'y' : 'z';
    misses.push_back(upper);
    misses.push_back(last);
    misses.push_back(std::string(route.name) + " ");
  }
  for (auto _ : state) {
    for (const std::string& name : misses) benchmark::DoNotOptimize(table.find(name));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(misses.size()));
}
BENCHMARK(BM_FindMisses);

// Parsing and reading taskId, dueDate and dueTime (the stub answers once
// all three are read).
void BM_ReadSetTaskDueArguments(benchmark::State& state) {
  const Route* route = program_routes().find("set_task_due");
  if (route == nullptr) {
    fmt::print(stderr, "set_task_due is not routed\n");
    std::abort();
  }
  const Payload payload(std::string(R"({"taskId":"01HZX3K9Q2W4E6R8T0Y2U4I6O8","dueDate":"2025-03-07","dueTime":"09:30"})"));
  const CallContext ctx{route->name, "dashboard", nullptr};
  for (auto _ : state) {
    Outcome outcome = route->run(ctx, payload);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_ReadSetTaskDueArguments);

}  // namespace
}  // namespace vantu::ipc

BENCHMARK_MAIN();
