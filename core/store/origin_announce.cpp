#include "core/store/origin_announce.h"

namespace vantu::store {

DbResult<std::int64_t> reannounce_task_origins(Store& store) {
  // A flag that cannot be read counts as not run: repeating is harmless,
  // never running is not.
  auto done = query_row(store, "SELECT origins_reannounced FROM sync_flags WHERE id = 1", read_int64);
  if (done && *done != 0) return 0;
  // The outbox is written directly; no trigger watches it.
  auto queued = execute(store,
                        "INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, client_ts) "
                        "SELECT lower(hex(randomblob(16))), t.project_id, 'task', t.id, "
                        "json_object('origin', t.origin), strftime('%Y-%m-%dT%H:%M:%fZ', 'now') "
                        "FROM tasks t JOIN projects p ON p.id = t.project_id "
                        "WHERE t.origin IS NOT NULL AND p.shared = 1");
  if (!queued) return std::unexpected(queued.error());
  if (auto r = execute(store, "UPDATE sync_flags SET origins_reannounced = 1 WHERE id = 1"); !r) {
    return std::unexpected(r.error());
  }
  return *queued;
}

}  // namespace vantu::store
