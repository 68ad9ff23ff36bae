// Writes one benchmark store to a path, for the whole-process comparisons of
// bench/mcp_process.sh: make_store PATH TASKS LISTED [open].
#include <fmt/format.h>

#include <cstdlib>
#include <string>

#include "bench/task_store.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    fmt::print(stderr, "usage: make_store PATH TASKS LISTED [open]\n");
    return 2;
  }
  vantu::bench::StoreShape shape{.tasks = std::atoll(argv[2]),
                                 .listed = std::atoll(argv[3]),
                                 .all_open_listed = argc > 4 && std::string(argv[4]) == "open"};
  vantu::store::Store db = vantu::bench::open_store(argv[1]);
  vantu::bench::fill_store(db, shape);
  return 0;
}
