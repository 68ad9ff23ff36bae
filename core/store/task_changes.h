// Reading the tasks' change log: which task rows were inserted, changed or
// deleted since a mark, by this program or any other on the same file. A
// reader that keeps rows in memory reads again only those.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/store/store.h"

namespace vantu::store {

// A point in the change log; 0 is before every write.
using ChangeMark = std::int64_t;

// The mark of the latest write.
DbResult<ChangeMark> task_change_mark(Store& store);

struct TaskChanges {
  std::vector<std::string> ids;  // each once, oldest write first; a deleted task is listed too
  ChangeMark mark = 0;           // the mark to ask from next time
  bool lost = false;             // the log no longer reaches back to the mark: read everything again
};

// The tasks written after `since`. At most `limit` ids: more changes than
// that make `lost` true, since reading everything is then cheaper.
DbResult<TaskChanges> tasks_changed_since(Store& store, ChangeMark since, std::size_t limit);

}  // namespace vantu::store
