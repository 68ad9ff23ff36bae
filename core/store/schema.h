// The store's own schema steps behind `store::migrate` (core/compose/open.h):
// the probes that make every step safe to run again, the numbered ladder and
// the repair list.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/store/store.h"

namespace vantu::store {

// The version a fully migrated database records in PRAGMA user_version.
inline constexpr std::int64_t kSchemaVersion = 26;

// The first half of the store's part of every open: base tables, the ladder,
// steps 24 to 26 and the store's every-open tables. The subsystems' schemas
// come next, then finish_store_tables.
DbResult<void> migrate_store_tables(Store& store);

// The second half: the fallbacks of the sync tables, calendar events and
// folders, the late columns, the order and count indexes and the change logs
// of tasks and task links.
DbResult<void> finish_store_tables(Store& store);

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
