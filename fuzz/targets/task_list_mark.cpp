// A task list's mark as the page hands it back: whatever the text, the read
// answers the list, whole unless the mark is one this store gave.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/store/task_list_changes.h"
#include "core/compose/open.h"
#include "fuzz/fuzz.h"

using namespace vantu;

namespace {

// The static is filled on the first call and kept for the life of the process, so every later
// input reads the same open database. The seeding must run just once: the count of two tasks
// checked below rests on it.
store::Store& seeded_store() {
  static store::Store store = [] {
    const char* tmp = std::getenv("TMPDIR");
    // The process id in the folder's name keeps fuzzing processes that run side by side from
    // seeding one another's database.
    const std::filesystem::path dir =
        std::filesystem::path(tmp ? tmp : "/tmp") / ("vantu-fuzz-marks-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto opened = store::open((dir / "vantu.db").string());
    fuzz::require(opened.has_value());
    fuzz::require(opened
                      ->execute_batch("INSERT INTO projects (id, name, order_key) VALUES ('P1', 'Work', 'a0');"
                                      "INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'P1', 'Login');"
                                      "INSERT INTO tasks (id, project_id, title, status) VALUES ('t2', 'P1', 'Ship', 'done');")
                      .has_value());
    return std::move(*opened);
  }();
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  store::Store& store = seeded_store();
  const std::string_view mark = fuzz::as_text(data, size);
  // Both seeded tasks belong to P1, so the list without a project and the list of P1 have the same
  // expected size.
  for (auto project : {std::optional<std::string_view>(), std::optional<std::string_view>("P1")}) {
    auto changes = store::list_task_changes(store, project, mark);
    fuzz::require(changes.has_value());
    fuzz::require(changes->mark.has_value());
    fuzz::require(changes->tasks.size() == changes->order.size());
    // The finished t2 counts too, so a whole list holds t1 and t2; an answer that is not whole has
    // no fixed count.
    if (changes->whole) fuzz::require(changes->tasks.size() == 2);
  }
  return 0;
}
