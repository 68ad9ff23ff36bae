// One sync round that pushes a shared project's whole outbox, on made stores
// of 10,000 and 50,000 queued task rows, with none held and with 500 held
// (new tasks whose details are too large to send, spread through the queue),
// and with 500 held and a file queued on each held task (its row waits
// behind the task's creation).
// The service answers at once and has nothing to pull, so the round is its
// store work. Counters: `push_s`, the whole round; `lock_wait_ms`, the
// longest another caller of the store's mutex waited while it ran (probing
// every 50 µs), which is what a command of the desktop program would have
// waited on the round's longest section.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "core/compose/open.h"
#include "core/compose/sync_round.h"
#include "core/permissions/permissions.h"
#include "core/sync/transport.h"
#include "testing/temp_dir.h"

namespace vantu::sync {
namespace {

using Clock = std::chrono::steady_clock;

// A service that stores everything pushed to it and holds nothing to pull.
class AcceptingTransport : public SyncTransport {
 public:
  bool account_unchanged() override { return true; }
  std::expected<sync_types::PushResult, std::string> push_ops(std::string_view,
                                                              std::span<const sync_types::StoredOp> ops) override {
    sync_types::PushResult result;
    for (const auto& op : ops) result.stored.push_back(op.op_id);
    result.head = pushed_ += ops.size();
    return result;
  }
  std::expected<sync_types::PullResult, std::string> pull_ops(std::string_view, std::int64_t) override {
    return sync_types::PullResult{};
  }
  std::expected<sync_types::PullResult, std::string> pull_entity(std::string_view, std::int64_t,
                                                                 sync_types::Entity) override {
    return sync_types::PullResult{};
  }
  std::expected<bool, ClaimFailure> claim_project(std::string_view) override { return true; }
  std::expected<bool, std::string> publish_placement(std::string_view, const std::optional<std::string>&) override {
    return true;
  }
  std::expected<bool, std::string> publish_ai_exclusion(std::string_view, bool) override { return true; }
  std::expected<void, UploadFailure> upload_attachment(std::string_view, std::string_view, std::string_view,
                                                       std::span<const std::uint8_t>) override {
    return {};
  }

 private:
  std::uint64_t pushed_ = 0;
};

template <class T>
T must(store::DbResult<T> result, std::string_view what) {
  if (!result) {
    fmt::print(stderr, "push round bench: {}: {}\n", what, result.error().message);
    std::abort();
  }
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

testing::TempDir& folder() {
  static testing::TempDir dir;
  return dir;
}

// A store whose shared project P, already claimed, has `queued` new tasks
// queued, every (queued / held)-th of them with 70,000 bytes of details and,
// with `files`, a file's row queued after it as a finished upload leaves it.
const std::string& made_store(std::int64_t queued, std::int64_t held, bool files) {
  static std::map<std::tuple<std::int64_t, std::int64_t, bool>, std::string> made;
  auto& path = made[{queued, held, files}];
  if (!path.empty()) return path;
  path = folder().file(fmt::format("push-{}-{}-{}.db", queued, held, files ? 1 : 0));
  store::Store db = must(store::open(path), "open");
  must(permissions::set_owner_uid(db, "uid-bench"), "owner");
  must(store::execute(db, "INSERT INTO projects (id, name, order_key) VALUES ('P', 'Plans', 'P')"), "project");
  std::mutex mutex;
  AcceptingTransport transport;
  if (auto round = run_round(mutex, db, transport); !round || !round->failures.empty()) {
    fmt::print(stderr, "push round bench: the claiming round failed\n");
    std::abort();
  }
  must(store::execute(db,
                      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1) "
                      "INSERT INTO tasks (id, project_id, title, details) "
                      "SELECT printf('T%06d', i), 'P', printf('Task %d', i), "
                      "CASE WHEN ?2 > 0 AND i % (?1 / ?2) = 0 THEN printf('%.70000c', 'x') "
                      "ELSE 'A line of details' END FROM n",
                      queued, held),
       "tasks");
  if (files) {
    must(store::execute(db,
                        "INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, client_ts) "
                        "SELECT lower(hex(randomblob(16))), 'P', 'attachment', 'A' || id, json_object('task_id', id, "
                        "'filename', 'plan.png', 'mime', 'image/png', 'size', 1024), "
                        "strftime('%Y-%m-%dT%H:%M:%fZ', 'now') FROM tasks WHERE length(details) > 65536"),
         "files");
  }
  must(store::execute(db, "PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
  return path;
}

void BM_PushRound(benchmark::State& state) {
  const std::int64_t queued = state.range(0), held = state.range(1);
  const std::string& pristine = made_store(queued, held, state.range(2) != 0);
  const std::string work = folder().file("work.db");
  double longest_wait_ms = 0, seconds = 0;
  std::uint64_t pushed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(work + suffix);
    std::filesystem::copy_file(pristine, work);
    store::Store db = must(store::open(work), "open the copy");
    std::mutex mutex;
    AcceptingTransport transport;
    std::atomic<bool> done{false};
    Clock::duration longest{};
    std::thread probe([&] {
      while (!done.load()) {
        auto asked = Clock::now();
        { std::lock_guard lock(mutex); }
        longest = std::max(longest, Clock::now() - asked);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    state.ResumeTiming();
    auto started = Clock::now();
    auto round = run_round(mutex, db, transport);
    seconds = std::chrono::duration<double>(Clock::now() - started).count();
    state.PauseTiming();
    done = true;
    probe.join();
    if (!round || !round->failures.empty()) {
      state.SkipWithError(round ? round->failures.front().second.c_str() : round.error().c_str());
      break;
    }
    pushed = round->pushed;
    longest_wait_ms = std::chrono::duration<double, std::milli>(longest).count();
    state.ResumeTiming();
  }
  state.counters["push_s"] = seconds;
  state.counters["lock_wait_ms"] = longest_wait_ms;
  state.counters["pushed"] = static_cast<double>(pushed);
}
BENCHMARK(BM_PushRound)
    ->ArgNames({"queued", "held", "files"})
    ->Args({10000, 0, 0})
    ->Args({10000, 500, 0})
    ->Args({10000, 500, 1})
    ->Args({50000, 0, 0})
    ->Args({50000, 500, 0})
    ->Args({50000, 500, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vantu::sync

BENCHMARK_MAIN();
