// The outbox rows written when permission recovery files a task back into
// another project here than the one whose shared history it restores, or
// when a device's own move of a task lost to a move it crossed: the log the
// task leaves is told so, and the log it returns to hears of it again. The
// triggers stay silent then (recovery and the page applier write with
// `applying` raised), so these are the only rows that say it; nothing is
// written for a project that is not shared.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/store/store.h"

namespace vantu::store {

// The task has left the log of `project_id` here. While its arrival there
// (its whole row) is still queued, that arrival goes, with every queued row
// of the task and of its comments and occurrences in that log: the log
// never heard of it. Once the arrival was sent, a departure is queued there.
std::expected<void, std::string> queue_task_left(Store& store, std::string_view project_id,
                                                 std::string_view task_id);

// Announces the task, filed under `project_id` here, in that project's log
// again: a queued departure of it there goes, then its whole row, its
// occurrences and the comments whose author is `author_id` (or not named
// yet, so written here) are queued, in that order. Comments of other
// accounts are never sent in their name.
std::expected<void, std::string> queue_task_return(Store& store, std::string_view project_id,
                                                   std::string_view task_id, std::string_view author_id);

}  // namespace vantu::store
