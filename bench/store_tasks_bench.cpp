// Listing every task, as each "store-changed" reload of the interface does,
// on stores of growing size (the time must grow linearly with the tasks), and
// one project's tasks inside those stores (the time must follow the project,
// not the store).
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/task_store.h"
#include "core/store/tasks.h"

namespace vantu::store {
namespace {

void BM_ListTasks(benchmark::State& state) {
  Store db = bench::open_store(bench::shared_store({.tasks = state.range(0)}));
  for (auto _ : state) {
    auto tasks = list_tasks(db, std::nullopt);
    if (!tasks || tasks->size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("list_tasks failed");
      break;
    }
    benchmark::DoNotOptimize(tasks);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ListTasks)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// "Backend" holds 1,000 tasks in every store.
void BM_ListProjectTasks(benchmark::State& state) {
  Store db = bench::open_store(bench::shared_store({.tasks = state.range(0), .listed = 1000}));
  for (auto _ : state) {
    auto tasks = list_tasks(db, "P0");
    if (!tasks || tasks->size() != 1000) {
      state.SkipWithError("list_tasks failed");
      break;
    }
    benchmark::DoNotOptimize(tasks);
  }
}
BENCHMARK(BM_ListProjectTasks)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantu::store

BENCHMARK_MAIN();
