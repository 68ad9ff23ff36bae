// The local work of one capture, everything but the speech and the model
// round trip, on stores of 1,000, 10,000 and 100,000 tasks: the prompt's
// reads (projects, folders), the prompt's tasks (every task ordered as light
// rows, the named project, the window's rows read whole), the context text,
// reading a canned answer and its checks, commit_capture, and the reads after the commit: what the dashboard asks on
// "store-changed", the projects, the folders, and the task list of every
// project from the mark of its last read.
//
// Each step's mean time is a counter (in milliseconds), so one run shows
// where the time goes. The task rows and the titles' word keys are kept
// across captures, as the program keeps them; `cold_read_ms` and
// `cold_tasks_ms` are the first capture's, whose project read loads every
// row and folds every title.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/capture/run/prompt_tasks.h"
#include "bench/task_store.h"
#include "core/compose/capture_commit.h"
#include "core/language/named_project.h"
#include "core/prompt/answer.h"
#include "core/prompt/checks.h"
#include "core/prompt/context.h"
#include "core/store/folders.h"
#include "core/store/projects.h"
#include "core/store/task_list_changes.h"
#include "core/store/tasks.h"

namespace vantu::bench {
namespace {

constexpr std::string_view kTranscript =
    "Move the invoice task in project 3 to Friday and remind me 15 minutes before.";

using Clock = std::chrono::steady_clock;

struct StepTimes {
  double read = 0, tasks = 0, render = 0, checks = 0, commit = 0, reload = 0;
};

double since(Clock::time_point& start) {
  const Clock::time_point now = Clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - start).count();
  start = now;
  return ms;
}

template <class T>
bool ok(benchmark::State& state, const store::DbResult<T>& result, std::string_view what) {
  if (result) return true;
  state.SkipWithError(fmt::format("{}: {}", what, result.error().message).c_str());
  return false;
}

void BM_Capture(benchmark::State& state) {
  store::Store db = open_store(shared_store({.tasks = state.range(0)}));
  const std::vector<std::string> capabilities = {"repeats"};
  StepTimes total;
  std::size_t context_bytes = 0;
  pipeline::PromptRowCache cache;
  double cold_tasks_ms = -1;
  double cold_read_ms = -1;
  // The page holds the list before the first capture.
  auto held = store::list_task_changes(db, std::nullopt, std::nullopt);
  if (!ok(state, held, "first list")) return;
  std::optional<std::string> mark = held->mark;

  for (auto _ : state) {
    Clock::time_point at = Clock::now();

    // The prompt's reads, as under one hold of the store lock; the open
    // counts come from the kept rows, as the program reads them.
    auto projects = pipeline::list_projects_for_ai(db, cache);
    if (!ok(state, projects, "projects")) break;
    std::erase_if(*projects, [](const store::Project& p) { return p.archived; });
    auto folders = store::list_folders(db);
    if (!ok(state, folders, "folders")) break;
    std::erase_if(*folders, [](const store::Folder& f) { return f.archived; });
    const double read_ms = since(at);
    if (cold_read_ms < 0) cold_read_ms = read_ms;
    total.read += read_ms;

    auto prompt_tasks = pipeline::read_prompt_tasks(db, kDay, kTranscript, {}, *projects, false, cache);
    if (!ok(state, prompt_tasks, "prompt tasks")) break;
    const std::vector<store::Task>& tasks = prompt_tasks->window;
    std::optional<prompt::FocusProject> focus;
    if (prompt_tasks->named) {
      focus = prompt::FocusProject{prompt_tasks->named->name, static_cast<std::uint64_t>(prompt_tasks->named->open_tasks)};
    }
    const double tasks_ms = since(at);
    if (cold_tasks_ms < 0) cold_tasks_ms = tasks_ms;
    total.tasks += tasks_ms;

    std::vector<std::string> window_ids;
    for (const store::Task& task : prompt::task_window(tasks, focus)) window_ids.push_back(task.id);
    std::string context = prompt::render_context(prompt::PromptInput{.transcript = kTranscript,
                                                                     .projects = *projects,
                                                                     .folders = *folders,
                                                                     .tasks = tasks,
                                                                     .now = kDay,
                                                                     .capabilities = capabilities,
                                                                     .focus = focus});
    context_bytes = context.size();
    benchmark::DoNotOptimize(context);
    total.render += since(at);

    // The model's answer: move the first task of the window.
    auto answer = prompt::parse_llm_response(fmt::format(
        R"({{"actions":[{{"type":"update_task","task_id":"{}","due_date":"2025-03-14"}}],)"
        R"("summary":"Moved the invoice task to Friday."}})",
        window_ids.empty() ? std::string() : window_ids.front()));
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      break;
    }
    if (auto reminder = prompt::recover_reminder_action(kTranscript, *answer, window_ids)) {
      answer->actions.push_back(std::move(*reminder));
    }
    benchmark::DoNotOptimize(prompt::missing_reminder_notice(kTranscript, *answer));
    total.checks += since(at);

    store::CaptureInput input{.transcript = std::string(kTranscript), .summary = answer->summary};
    auto committed = store::commit_capture(db, answer->actions, input, store::TaskOrigin::Voice);
    if (!committed) {
      state.SkipWithError(committed.error().c_str());
      break;
    }
    total.commit += since(at);

    auto reloaded_projects = store::list_projects(db);
    if (!ok(state, reloaded_projects, "reload projects")) break;
    auto reloaded_folders = store::list_folders(db);
    if (!ok(state, reloaded_folders, "reload folders")) break;
    auto reloaded = store::list_task_changes(db, std::nullopt, mark);
    if (!ok(state, reloaded, "reload tasks")) break;
    if (reloaded->whole) {
      state.SkipWithError("the reload read the whole list");
      break;
    }
    mark = reloaded->mark;
    benchmark::DoNotOptimize(store::to_json(*reloaded));
    total.reload += since(at);
  }

  const double n = static_cast<double>(state.iterations());
  if (n > 0) {
    state.counters["read_ms"] = total.read / n;
    state.counters["tasks_ms"] = total.tasks / n;
    state.counters["render_ms"] = total.render / n;
    state.counters["checks_ms"] = total.checks / n;
    state.counters["commit_ms"] = total.commit / n;
    state.counters["reload_ms"] = total.reload / n;
  }
  state.counters["cold_read_ms"] = cold_read_ms;
  state.counters["cold_tasks_ms"] = cold_tasks_ms;
  state.counters["context_bytes"] = static_cast<double>(context_bytes);
}
BENCHMARK(BM_Capture)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantu::bench

BENCHMARK_MAIN();
