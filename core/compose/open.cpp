// `store::migrate`: the store's base tables, ladder and every-open block, then
// each subsystem's schema in the order their tables and triggers rely on.
// There is no transaction around it: each statement commits by itself and
// each step records its version last, so a migration that stops part-way
// resumes at the first unfinished step.
#include "core/compose/open.h"

#include "core/history/schema.h"
#include "core/permissions/permissions.h"
#include "core/spellings/schema.h"
#include "core/store/schema.h"
#include "core/sync/schema.h"

namespace vantu::store {

DbResult<Store> open(std::string_view path) {
  auto store = open_unmigrated(path);
  if (!store) return store;
  if (auto r = migrate(*store); !r) return std::unexpected(r.error());
  return store;
}

DbResult<Store> open_existing(std::string_view path) {
  auto store = open_existing_unmigrated(path);
  if (!store) return store;
  if (auto r = migrate(*store); !r) return std::unexpected(r.error());
  return store;
}

DbResult<void> migrate(Store& store) {
  if (auto r = migrate_store_tables(store); !r) return r;
  if (auto r = capture_history::install_schema(store); !r) return r;
  if (auto r = spellings::ensure_schema(store); !r) return r;
  if (auto r = store.execute_batch(capture_history::kLocalUpdateTrigger); !r) return r;
  if (auto r = finish_store_tables(store); !r) return r;
  if (auto r = install_outbox_triggers(store); !r) return r;
  return permissions::ensure_schema(store);
}

}  // namespace vantu::store
