/*
 * Builds benchmark stores on demand and hands out their paths. shared_store looks a shape up in a
 * process-wide map and, on a miss, creates the file through open_store and fills it with
 * fill_store. The filling runs in one transaction and in a fixed order: projects, tasks, then the
 * links and occurrences that are selected from the tasks just written. Store results pass through
 * must, which ends the program on an error.
 */
#include "bench/task_store.h"

#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>

#include "testing/temp_dir.h"
#include "core/compose/open.h"

namespace vantu::bench {
namespace {

template <class T>
T must(store::DbResult<T> result, std::string_view what) {
  if (!result) {
    fmt::print(stderr, "bench store: {}: {}\n", what, result.error().message);
    std::abort();
  }
  // A DbResult<void> has no value to move out, so that case returns nothing.
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// ?1 the number of tasks, ?2 how many go to "Backend", ?3 whether those are
// all open. Titles draw on a few word lists so that the word matching of a
// capture has real work; created_at grows with the number, so newer tasks
// have higher numbers.
constexpr std::string_view kInsertTasks = R"(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1)
INSERT INTO tasks (id, project_id, title, details, priority, status, created_at, completed_at, due_date, due_time,
                   estimate_minutes, origin, repeat)
SELECT printf('T%06d', i),
       CASE WHEN i < ?2 THEN 'P0' WHEN ?2 = 0 THEN 'P' || (i % 20) ELSE 'P' || (1 + i % 19) END,
       printf('%s the %s for %s %d',
              CASE i % 6 WHEN 0 THEN 'Send' WHEN 1 THEN 'Review' WHEN 2 THEN 'Fix' WHEN 3 THEN 'Call about'
                         WHEN 4 THEN 'Draft' ELSE 'Plan' END,
              CASE i % 7 WHEN 0 THEN 'invoice' WHEN 1 THEN 'report' WHEN 2 THEN 'login page' WHEN 3 THEN 'budget'
                         WHEN 4 THEN 'release notes' WHEN 5 THEN 'boiler' ELSE 'slides' END,
              CASE i % 5 WHEN 0 THEN 'Anna' WHEN 1 THEN 'the team' WHEN 2 THEN '"Acme"' WHEN 3 THEN 'Jonas'
                         ELSE 'the board' END,
              i),
       CASE WHEN i % 2 = 0 THEN printf('Do item %d.' || char(10) || char(10) || '**Why**' || char(10) ||
                                       'It matters.', i) END,
       CASE WHEN i % 7 = 0 THEN 'high' WHEN i % 13 = 0 THEN 'low' ELSE 'normal' END,
       CASE WHEN i % 3 = 0 AND NOT (?3 AND i < ?2) THEN 'done' ELSE 'open' END,
       datetime('2024-01-01', printf('+%d minutes', i)),
       CASE WHEN i % 3 = 0 AND NOT (?3 AND i < ?2) THEN
         CASE WHEN i % 99 = 0 THEN datetime('now', printf('-%d minutes', i % 600)) ELSE '2024-06-01 12:00:00' END
       END,
       CASE WHEN i % 4 = 0 THEN printf('2025-03-%02d', 1 + i % 28) END,
       CASE WHEN i % 8 = 0 THEN '09:30' END,
       CASE WHEN i % 5 = 0 THEN 30 END,
       CASE WHEN i % 6 = 0 THEN 'mcp' ELSE 'voice' END,
       CASE WHEN i % 11 = 0 THEN 'daily;from=2025-03-01' END
FROM n
)";

// Relies on the task ids being a letter followed by the number. Task 9 gives link L000009 from
// T000008 to T000009; since the number ends in 9, the task before it always exists.
constexpr std::string_view kInsertLinks = R"(
INSERT INTO task_links (id, from_task, to_task, kind)
SELECT 'L' || substr(id, 2), printf('T%06d', CAST(substr(id, 2) AS INTEGER) - 1), id, 'blocks'
FROM tasks WHERE CAST(substr(id, 2) AS INTEGER) % 10 = 9
)";

// Ticks one day for each repeating task, the day before kDay, so the occurrence of kDay itself is
// still open. The task id inside the row id keeps the ids distinct.
constexpr std::string_view kInsertOccurrences = R"(
INSERT INTO occurrences (id, task_id, slot, done_at, origin)
SELECT id || '@2025-03-06', id, '2025-03-06', '2025-03-06T08:00:00.000Z', 'app' FROM tasks WHERE repeat IS NOT NULL
)";

}  // namespace

void fill_store(store::Store& db, const StoreShape& shape) {
  auto tx = must(store::begin_immediate(db), "begin");
  // The count must match the project arithmetic in kInsertTasks, which yields P0 to P19. The order
  // keys are padded to two digits so that a02 sorts before a10 as text.
  for (int p = 0; p < 20; ++p) {
    must(store::execute(db, "INSERT INTO projects (id, name, order_key) VALUES (?1, ?2, ?3)", fmt::format("P{}", p),
                        p == 0 && shape.listed > 0 ? std::string("Backend") : fmt::format("Project {}", p),
                        fmt::format("a{:02}", p)),
         "project");
  }
  // With `listed` 1000, tasks 0 to 999 go to P0 and task 1000 to P13 (1 + 1000 % 19); with
  // `listed` 0, task 25 goes to P5 (25 % 20).
  must(store::execute(db, kInsertTasks, shape.tasks, shape.listed, shape.all_open_listed), "tasks");
  must(store::execute(db, kInsertLinks), "links");
  must(store::execute(db, kInsertOccurrences), "occurrences");
  must(tx.commit(), "commit");
}

store::Store open_store(const std::string& path) { return must(store::open(path), "open " + path); }

const std::string& shared_store(const StoreShape& shape) {
  static testing::TempDir dir;
  static std::map<std::tuple<std::int64_t, std::int64_t, bool>, std::string> made;
  // The key and the file name hold every field of the shape. A field added to StoreShape must join
  // both, or two different shapes would share one store.
  auto key = std::tuple(shape.tasks, shape.listed, shape.all_open_listed);
  if (auto hit = made.find(key); hit != made.end()) return hit->second;
  std::string path = dir.file(fmt::format("vantu-{}-{}-{}.db", shape.tasks, shape.listed, shape.all_open_listed));
  store::Store db = open_store(path);
  fill_store(db, shape);
  // Recorded only once the store is filled. Map entries do not move on later inserts, so the
  // returned reference stays valid.
  return made.emplace(key, std::move(path)).first->second;
}

}  // namespace vantu::bench
