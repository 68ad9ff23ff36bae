// The schema steps behind `store::migrate`: the probes that make every step
// safe to run again, the numbered ladder and the repair list.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/store/store.h"

namespace vantu::store {

// The version a fully migrated database records in PRAGMA user_version.
inline constexpr std::int64_t kSchemaVersion = 26;

// True when `table` has no column named `column`. Both are our own constant
// names; a table that does not exist has no columns.
DbResult<bool> column_missing(Store& store, std::string_view table, std::string_view column);

// Whether sqlite_master holds a table of that name. A failed probe counts as
// no such table, so the rebuild steps can always decide.
bool table_exists(Store& store, std::string_view name);

// Adds the late columns that a database may lack whatever its version says.
// A column that another connection added meanwhile is not a failure.
DbResult<void> ensure_column(Store& store);

// Runs every numbered step above `version` up to 23, in order, each setting
// its version as its last statement. Steps 24 to 26 belong to the every-open
// block of `migrate`.
DbResult<void> run_ladder(Store& store, std::int64_t version);

// Gives every row of `projects` or `folders` without an order key a key after
// the largest one present, in `sort_order`, then name order.
DbResult<void> assign_order_keys(Store& store, std::string_view table);

// PRAGMA user_version = `version`: the last statement of a finished step.
DbResult<void> set_user_version(Store& store, std::int64_t version);

}  // namespace vantu::store
