// The local work of one spoken capture on 10,000 tasks in 100 projects with
// 500 dictionary entries, stage by stage and in total: the WAV encoding and
// 16 kHz copy of 30 s at 48 kHz, the speech-to-text vocabulary, the
// dictionary corrections, the first payload save, the context reads with the
// task order (the rows kept across captures, as the program keeps them), the
// window and the context text, and then the whole organizer
// run on a held answer (chain, commit, timings line, card). No model or
// speech round trip: the held answer stands in for the model's.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "app/capture/commands/organizer.h"
#include "app/capture/commands/run_capture.h"
#include "app/capture/records/recovery_store.h"
#include "app/capture/run/context_reads.h"
#include "app/capture/run/prompt_tasks.h"
#include "app/rules/snapshot.h"
#include "app/voice/recorder_wav.h"
#include "bench/task_store.h"
#include "core/base/ids.h"
#include "core/prompt/context.h"
#include "core/store/dictionary.h"
#include "core/store/folders.h"
#include "core/store/projects.h"
#include "testing/capture_harness.h"

namespace vantu::bench {
namespace {

constexpr std::string_view kWords = "Add buy milk to my groceries list in project 42 before Friday";
constexpr std::string_view kAnswer =
    R"({"actions":[{"type":"create_task","title":"Buy milk","project":"Project 42"}],"summary":"Added Buy milk."})";

// A harness whose store holds the benchmark's shape.
struct LocalCapture {
  testing::CaptureHarness h;

  LocalCapture() {
    auto db = h.state().store.lock();
    fill_store(*db, StoreShape{.tasks = 10'000});
    for (int i = 20; i < 100; ++i) {
      (void)db->execute_batch(fmt::format("INSERT INTO projects(id, name) VALUES('BP{0}', 'Project {0}')", i));
    }
    (void)db->execute_batch(
        "UPDATE tasks SET project_id = CASE WHEN rowid % 100 < 20 THEN project_id ELSE 'BP' || (rowid % 100) END");
    for (int i = 0; i < 500; ++i) {
      (void)store::add_dictionary_entry(*db, fmt::format("heard word {}", i), fmt::format("Written {}", i));
    }
  }

  capture_recovery::Pending held_payload() {
    capture_recovery::Pending p;
    p.capture_id = ids::new_ulid();
    p.created_at = pipeline::utc_now_rfc3339();
    p.input_kind = "voice";
    p.transcript = std::string(kWords);
    p.gen = h.state().capture_generation.load();
    p.rules_snapshot = *rules::snapshot_for_capture(h.app());
    p.started = std::chrono::steady_clock::now();
    p.held_answer = *prompt::llm_response_from_json(kAnswer);
    return p;
  }
};

LocalCapture& local() {
  static LocalCapture capture;
  return capture;
}

std::vector<float> thirty_seconds() {
  std::vector<float> samples(48'000 * 30);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
  return samples;
}

void BM_EncodeWav(benchmark::State& state) {
  auto samples = thirty_seconds();
  for (auto _ : state) benchmark::DoNotOptimize(audio::encode_wav(samples, 48'000));
}
BENCHMARK(BM_EncodeWav)->Unit(benchmark::kMillisecond);

void BM_DownsampleTo16k(benchmark::State& state) {
  auto samples = thirty_seconds();
  for (auto _ : state) benchmark::DoNotOptimize(audio::downsample_to_16k(samples, 48'000));
}
BENCHMARK(BM_DownsampleTo16k)->Unit(benchmark::kMillisecond);

void BM_Vocabulary(benchmark::State& state) {
  auto& c = local();
  for (auto _ : state) {
    auto db = c.h.state().store.lock();
    benchmark::DoNotOptimize(store::list_vocabulary_names(*db));
  }
}
BENCHMARK(BM_Vocabulary)->Unit(benchmark::kMillisecond);

void BM_DictionaryCorrections(benchmark::State& state) {
  auto& c = local();
  for (auto _ : state) benchmark::DoNotOptimize(pipeline::apply_dictionary_corrections(c.h.app(), kWords));
}
BENCHMARK(BM_DictionaryCorrections)->Unit(benchmark::kMillisecond);

void BM_FirstPayloadSave(benchmark::State& state) {
  auto& c = local();
  auto p = c.held_payload();
  for (auto _ : state) {
    p.capture_id = ids::new_ulid();
    benchmark::DoNotOptimize(capture_recovery::store_payload(c.h.app(), p));
  }
}
BENCHMARK(BM_FirstPayloadSave)->Unit(benchmark::kMillisecond);

void BM_ContextReads(benchmark::State& state) {
  auto& c = local();
  for (auto _ : state) {
    auto read = pipeline::read_context_rows(c.h.state(), kDay, kWords, {}, false);
    if (!read) {
      state.SkipWithError(read.error().message.c_str());
      break;
    }
    const pipeline::PromptTasks& shown = read->shown;
    std::optional<prompt::FocusProject> focus;
    if (shown.named) focus = prompt::FocusProject{shown.named->name, static_cast<std::uint64_t>(shown.named->open_tasks)};
    benchmark::DoNotOptimize(prompt::task_window(shown.window, focus));
    prompt::PromptInput input{.transcript = kWords, .projects = read->projects, .folders = read->folders,
                              .tasks = shown.window, .now = kDay, .focus = focus};
    benchmark::DoNotOptimize(prompt::render_context(input));
  }
}
BENCHMARK(BM_ContextReads)->Unit(benchmark::kMillisecond);

void BM_WholeRunOnAHeldAnswer(benchmark::State& state) {
  auto& c = local();
  for (auto _ : state) {
    state.PauseTiming();
    auto p = c.held_payload();
    (void)capture_recovery::store_payload(c.h.app(), p);
    state.ResumeTiming();
    auto outcome = pipeline::run_organizer(std::move(p), c.h.app());
    if (!outcome) state.SkipWithError(outcome.error().c_str());
  }
}
BENCHMARK(BM_WholeRunOnAHeldAnswer)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantu::bench

BENCHMARK_MAIN();
