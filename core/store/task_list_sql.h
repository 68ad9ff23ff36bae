// The statements list_tasks reads every project's tasks with, one pass over
// each table, so that tests can ask SQLite how it plans them.
#pragma once

#include <array>
#include <string_view>

namespace vantu::store {

// The listed projects with their access, the blocked tasks, the last ticked
// occurrence of each task that has one, and every task row.
const std::array<std::string_view, 4>& every_task_list_sql();

}  // namespace vantu::store
