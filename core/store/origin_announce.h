// A one-time repair: tasks of shared projects made before origins travelled
// with their operations announce their origin once, so the project's other
// devices learn who made them.
#pragma once

#include <cstdint>

#include "core/store/store.h"

namespace vantu::store {

// Queues, once per database, one operation carrying only `origin` for every
// task with an origin in a shared project, then records in sync_flags that
// it ran. Answers how many were queued (0 once it has run). The two steps
// commit apart: when recording fails, the next call queues them again, which
// sends the same values twice and harms nothing.
DbResult<std::int64_t> reannounce_task_origins(Store& store);

}  // namespace vantu::store
