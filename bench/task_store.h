// The stores the benchmarks read: a mixed set of tasks (open and done,
// repeating with ticked occurrences, blocked, dated, with details, made by a
// person or an agent) over twenty projects, written in one transaction by a
// few INSERT ... SELECT statements so that even 100,000 tasks take about a
// second to set up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/store/store.h"

namespace vantu::bench {

// What to put in a store: `tasks` tasks, of which the first `listed` (all
// when fewer) go to the project "Backend" (id P0) and the rest round the
// other nineteen projects ("Project 1" .. "Project 19"). With `listed` 0 the
// tasks go round all twenty. Every third task is done, every tenth blocked by
// the one before it, every eleventh repeats.
struct StoreShape {
  std::int64_t tasks = 0;
  std::int64_t listed = 0;
  bool all_open_listed = false;  // every task of "Backend" open
};

// Fills a freshly opened store; stops the program with the reason when a
// statement fails, since no benchmark can go on without its store.
void fill_store(store::Store& store, const StoreShape& shape);

// The path of a store of that shape under the process's temporary folder,
// made on first use and reused by every later call in the process.
const std::string& shared_store(const StoreShape& shape);

// Opens a store file that shared_store (or fill_store) made.
store::Store open_store(const std::string& path);

// The local date and time label the benchmarks use as "now".
inline constexpr std::string_view kDay = "2025-03-07 (Friday) 14:05";

}  // namespace vantu::bench
