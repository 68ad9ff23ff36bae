// Rendering the organizer's context text for a store of 10,000 tasks, as
// every capture does before its model call: the task list is read once, then
// the window is chosen and the text built, with and without a focus project.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/prompt/context.h"
#include "core/store/store.h"
#include "core/store/folders.h"
#include "core/store/projects.h"
#include "core/store/prompt_window.h"
#include "testing/temp_dir.h"

namespace vantu::prompt {
namespace {

constexpr std::string_view kDay = "2025-03-07 (Friday) 14:05";

template <class T>
T must(store::DbResult<T> result) {
  if (!result) {
    fmt::print(stderr, "{}\n", result.error().message);
    std::abort();
  }
  return std::move(*result);
}

// 10,000 tasks over 20 projects, a third of them done, every tenth blocked
// by its predecessor, some with due dates, times and estimates.
struct Fixture {
  testing::TempDir dir;
  std::vector<store::Project> projects;
  std::vector<store::Folder> folders;
  std::vector<store::Task> tasks;

  Fixture() {
    auto opened = store::open(dir.file("vantu.db"));
    if (!opened) {
      fmt::print(stderr, "open: {}\n", opened.error().message);
      std::abort();
    }
    store::Store db = std::move(*opened);
    auto tx = store::begin_immediate(db);
    for (int p = 0; p < 20; ++p) {
      must(store::execute(db, "INSERT INTO projects (id, name, order_key) VALUES (?1, ?2, 'a0')",
                          fmt::format("P{}", p), fmt::format("Project {}", p)));
    }
    for (int i = 0; i < 10000; ++i) {
      std::string id = fmt::format("T{:06}", i);
      must(store::execute(db,
                          "INSERT INTO tasks (id, project_id, title, status, priority, created_at, due_date, due_time, "
                          "estimate_minutes) VALUES (?1, ?2, ?3, ?4, ?5, datetime('2025-01-01', ?6), ?7, ?8, ?9)",
                          id, fmt::format("P{}", i % 20), fmt::format("Task number {} with a \"quoted\" word", i),
                          i % 3 == 0 ? "done" : "open", i % 7 == 0 ? "high" : "normal", fmt::format("+{} minutes", i),
                          i % 4 == 0 ? std::optional<std::string>(fmt::format("2025-03-{:02}", 1 + i % 28))
                                     : std::nullopt,
                          i % 8 == 0 ? std::optional<std::string>("09:30") : std::nullopt,
                          i % 5 == 0 ? std::optional<std::int64_t>(30) : std::nullopt));
      if (i % 10 == 9) {
        must(store::execute(db, "INSERT INTO task_links (id, from_task, to_task, kind) VALUES (?1, ?2, ?3, 'blocks')",
                            fmt::format("L{}", i), fmt::format("T{:06}", i - 1), id));
      }
    }
    if (auto committed = tx->commit(); !committed) std::abort();
    projects = must(store::list_projects(db));
    folders = must(store::list_folders(db));
    tasks = must(store::list_prompt_tasks(db, kDay));
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_RenderContext(benchmark::State& state) {
  const Fixture& f = fixture();
  std::vector<std::string> capabilities = {"repeats"};
  std::optional<FocusProject> focus;
  if (state.range(0) != 0) focus = FocusProject{"Project 3", 333};
  for (auto _ : state) {
    std::string text = render_context(PromptInput{
        .transcript = "Move the invoice task in project 3 to Friday and remind me 15 minutes before.",
        .projects = f.projects,
        .folders = f.folders,
        .tasks = f.tasks,
        .now = kDay,
        .capabilities = capabilities,
        .focus = focus,
    });
    benchmark::DoNotOptimize(text);
  }
  state.SetLabel(focus ? "focus project" : "no focus");
}
BENCHMARK(BM_RenderContext)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantu::prompt

BENCHMARK_MAIN();
