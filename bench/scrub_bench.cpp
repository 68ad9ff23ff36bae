// The crash reporter's send hook on one event: the vocabulary read from a
// store of 3,000 titles, 500 details, comments and projects and 50
// captures, then a 2,000-character message scrubbed with it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "app/diagnostics/crash_state.h"
#include "app/diagnostics/event_scrub.h"
#include "app/diagnostics/monitoring.h"
#include "app/diagnostics/scrub.h"
#include "app/diagnostics/vocabulary.h"
#include "testing/temp_dir.h"

namespace vantu::monitoring {
namespace {

void exec(sqlite3* db, const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

// Runs one prepared insert `count` times. The running number keeps the rows distinct, and every
// placeholder of a row gets the same text, so an insert with two of them stores a title and
// details that are equal.
void insert(sqlite3* db, const char* sql, int count, const std::string& prefix) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  for (int i = 0; i < count; ++i) {
    const std::string text = prefix + " number " + std::to_string(i) + " about the quarterly budget";
    for (int col = 1; col <= sqlite3_bind_parameter_count(stmt); ++col)
      sqlite3_bind_text(stmt, col, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  // sqlite3_close refuses with SQLITE_BUSY while a statement is still unfinalized, so this has to
  // come before BenchStore closes the connection.
  sqlite3_finalize(stmt);
}

struct BenchStore {
  testing::TempDir dir;
  // Initialized from `dir`, so it must stay declared after it.
  std::filesystem::path path = dir.path() / "vantu.db";
  BenchStore() {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    exec(db, "PRAGMA journal_mode=WAL; BEGIN;"
             "CREATE TABLE tasks(title TEXT, details TEXT); CREATE TABLE projects(name TEXT);"
             "CREATE TABLE comments(body TEXT); CREATE TABLE captures(transcript TEXT, clip_text TEXT, summary TEXT);");
    insert(db, "INSERT INTO tasks(title, details) VALUES(?, '')", 2'500, "Call the supplier");
    insert(db, "INSERT INTO tasks(title, details) VALUES(?, ?)", 500, "Review draft");
    insert(db, "INSERT INTO projects(name) VALUES(?)", 500, "Project");
    insert(db, "INSERT INTO comments(body) VALUES(?)", 500, "Looks fine, but check");
    insert(db, "INSERT INTO captures(transcript, clip_text, summary) VALUES(?, ?, ?)", 50, "remind me to");
    exec(db, "COMMIT;");
    sqlite3_close(db);
  }
};

// Repeats a sentence that names a project and a task as the store words them, beside a link and a
// mail address. The loop overshoots, and the resize cuts to exactly 2,000 bytes, possibly
// mid-word.
std::string message() {
  std::string text;
  while (text.size() < 2'000)
    text += "sync failed for Project number 17 while saving \"Review draft number 3\" at https://sync.example/v1/tasks/01J9ZX "
            "for anna@example.org; ";
  text.resize(2'000);
  return text;
}

BenchStore& bench_store() {
  static BenchStore store;
  return store;
}

void BM_ScrubEvent(benchmark::State& state) {
  // This first use also builds the store, ahead of the timed loop.
  set_store_path(bench_store().path);
  send_enabled = true;
  // The same text stands in the message and in the exception's value, so one pass meets it twice.
  const json::Value event{{"event_id", "e"}, {"level", "error"}, {"message", message()},
                          {"exception", {{"values", json::Value::array({{{"type", "Error"}, {"value", message()}}})}}}};
  for (auto _ : state) benchmark::DoNotOptimize(scrub_event(event));
}
BENCHMARK(BM_ScrubEvent)->Unit(benchmark::kMillisecond);

void BM_UserVocabulary(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(collect_user_vocabulary(bench_store().path));
}
BENCHMARK(BM_UserVocabulary)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantu::monitoring

BENCHMARK_MAIN();
