// The organizer's context text for a store of 10,000 tasks, as every capture
// builds it before its model call: the store reads of the prompt (projects,
// folders and the prompt's tasks) and then the window and the text, with and
// without a focus project, all inside the timed loop.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/task_store.h"
#include "core/prompt/context.h"
#include "core/store/folders.h"
#include "core/store/projects.h"
#include "core/store/prompt_window.h"

namespace vantu::prompt {
namespace {

void BM_RenderContext(benchmark::State& state) {
  store::Store db = bench::open_store(bench::shared_store({.tasks = 10000}));
  const std::vector<std::string> capabilities = {"repeats"};
  const bool focused = state.range(0) != 0;
  for (auto _ : state) {
    auto projects = store::list_projects_for_ai(db);
    auto folders = store::list_folders(db);
    auto tasks = store::list_prompt_tasks(db, bench::kDay);
    if (!projects || !folders || !tasks) {
      state.SkipWithError("store read failed");
      break;
    }
    std::optional<FocusProject> focus;
    if (focused) focus = FocusProject{(*projects)[3].name, static_cast<std::uint64_t>((*projects)[3].open_count)};
    std::string text = render_context(PromptInput{
        .transcript = "Move the invoice task in project 3 to Friday and remind me 15 minutes before.",
        .projects = *projects,
        .folders = *folders,
        .tasks = *tasks,
        .now = bench::kDay,
        .capabilities = capabilities,
        .focus = focus,
    });
    benchmark::DoNotOptimize(text);
  }
  state.SetLabel(focused ? "focus project" : "no focus");
}
BENCHMARK(BM_RenderContext)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantu::prompt

BENCHMARK_MAIN();
