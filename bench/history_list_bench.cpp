// The transcript history list the dashboard asks for: list_for_display at
// its largest limit, 10,000, over 10,000 local captures of the signed-in
// account and 10,000 synced history rows (half of them the same transcripts
// as local captures, half from other devices), so every step runs at full
// size: the history read and its body reads, the local captures with one
// meta lookup each, the merge and the stable sort.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

#include "app/accounts/coordinator.h"
#include "app/capture/records/history_display.h"
#include "core/store/captures.h"
#include "shared/capture_records.h"
#include "testing/temp_dir.h"
#include "testing/temp_store.h"

namespace vantu::bench {
namespace {

constexpr int kRows = 10'000;

template <class T>
bool ok(benchmark::State& state, const store::DbResult<T>& result, std::string_view what) {
  if (result) return true;
  state.SkipWithError(fmt::format("{}: {}", what, result.error().message).c_str());
  return false;
}

// Local captures c0..c9999 owned by "uid-bench", and history rows: the
// even local ones (synced copies) and h0..h4999 from elsewhere.
bool fill(benchmark::State& state, store::Store& db) {
  auto tx = store::begin_immediate(db);
  if (!ok(state, tx, "begin")) return false;
  for (int i = 0; i < kRows; ++i) {
    const std::string id = fmt::format("c{:05}", i);
    const std::string at = fmt::format("2024-{:02}-{:02} {:02}:{:02}:00", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
    store::NewCapture c;
    c.id = id;
    c.transcript = fmt::format("call the plumber about the kitchen sink, number {}", i);
    c.summary = "Added a task";
    c.actions_json = R"([{"type":"create_task","title":"Call the plumber"}])";
    c.created_at = at;
    if (!ok(state, store::insert_capture(db, c), "capture")) return false;
    if (!ok(state, store::execute(db, "INSERT INTO capture_local_meta(capture_id,owner_id,platform,input_kind) "
                                      "VALUES(?,'uid-bench','linux','voice')", id), "meta")) {
      return false;
    }
    captures::Body b;
    b.transcript = c.transcript;
    b.platform = "linux";
    b.input_kind = "voice";
    b.result_lines = {captures::ResultLine{"ok", "Added Call the plumber"}};
    const std::string row_id = i % 2 == 0 ? id : fmt::format("h{:05}", i / 2);
    b.created_at = fmt::format("2024-{:02}-{:02}T{:02}:{:02}:30Z", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
    if (!ok(state, store::execute(db, "INSERT INTO capture_history(owner_id,id,body,revision,seq,dirty) "
                                      "VALUES('uid-bench',?,?,1,1,?)", row_id, captures::canonical_text(b), i % 3 == 0),
            "history")) {
      return false;
    }
  }
  return ok(state, tx->commit(), "commit");
}

void BM_ListForDisplay(benchmark::State& state) {
  testing::TempDir dir;
  store::Store db = testing::open_test_store(dir);
  if (!fill(state, db)) return;
  AuthCoordinator auth;  // a stamp of nobody signed in would read no history
  AccountStamp stamp{std::string("uid-bench"), 0};
  {
    std::lock_guard lock(auth.session_mutex);
    auth.session = AuthSession{"token", "uid-bench", std::nullopt, auth.clock() + std::chrono::hours(1)};
  }
  std::size_t listed = 0;
  for (auto _ : state) {
    auto rows = capture_history::list_for_display(auth, db, stamp, kRows);
    if (!rows) {
      state.SkipWithError(rows.error().c_str());
      return;
    }
    listed = rows->size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListForDisplay)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantu::bench

BENCHMARK_MAIN();
