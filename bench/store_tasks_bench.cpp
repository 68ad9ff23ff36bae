// Listing every task, as each "store-changed" reload of the interface does,
// on stores of growing size; the time must grow linearly with the tasks.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>

#include "core/store/store.h"
#include "core/store/tasks.h"
#include "testing/temp_dir.h"

namespace vantu::store {
namespace {

// A store of `tasks` tasks over 20 projects, with a blocking link on every
// tenth task and a ticked occurrence on every fifth.
Store make_store(const testing::TempDir& dir, std::int64_t tasks) {
  auto opened = open(dir.file("vantu.db"));
  if (!opened) {
    fmt::print(stderr, "open: {}\n", opened.error().message);
    std::abort();
  }
  Store store = std::move(*opened);
  auto tx = begin_immediate(store);
  auto must = [](auto result) {
    if (!result) {
      fmt::print(stderr, "{}\n", result.error().message);
      std::abort();
    }
  };
  for (int p = 0; p < 20; ++p) {
    must(execute(store, "INSERT INTO projects (id, name, order_key) VALUES (?1, ?2, 'a0')", fmt::format("P{}", p),
                 fmt::format("Project {}", p)));
  }
  for (std::int64_t i = 0; i < tasks; ++i) {
    std::string id = fmt::format("T{:06}", i);
    must(execute(store,
                 "INSERT INTO tasks (id, project_id, title, status, created_at, due_date, estimate_minutes) "
                 "VALUES (?1, ?2, ?3, ?4, datetime('2025-01-01', ?5), '2025-03-07', 30)",
                 id, fmt::format("P{}", i % 20), fmt::format("Task number {}", i), i % 3 == 0 ? "done" : "open",
                 fmt::format("+{} minutes", i)));
    if (i % 10 == 9) {
      must(execute(store, "INSERT INTO task_links (id, from_task, to_task, kind) VALUES (?1, ?2, ?3, 'blocks')",
                   fmt::format("L{}", i), fmt::format("T{:06}", i - 1), id));
    }
    if (i % 5 == 0) {
      must(execute(store, "INSERT INTO occurrences (id, task_id, slot, done_at) VALUES (?1, ?2, '2025-03-06', 'x')",
                   id + "@2025-03-06", id));
    }
  }
  must(tx->commit());
  return store;
}

void BM_ListTasks(benchmark::State& state) {
  testing::TempDir dir;
  Store store = make_store(dir, state.range(0));
  for (auto _ : state) {
    auto tasks = list_tasks(store, std::nullopt);
    if (!tasks || tasks->size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("list_tasks failed");
      break;
    }
    benchmark::DoNotOptimize(tasks);
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_ListTasks)->Arg(1000)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace vantu::store

BENCHMARK_MAIN();
