#include "core/store/task_changes.h"

namespace vantu::store {

DbResult<ChangeMark> task_change_mark(Store& store) {
  return query_row(store, "SELECT COALESCE(MAX(seq), 0) FROM task_changes", read_int64);
}

DbResult<TaskChanges> tasks_changed_since(Store& store, ChangeMark since, std::size_t limit) {
  TaskChanges out;
  auto mark = task_change_mark(store);
  if (!mark) return std::unexpected(mark.error());
  out.mark = *mark;
  // A log behind the mark was emptied or replaced (another file, a restored
  // copy): nothing it holds can be trusted to cover the gap.
  if (*mark < since) {
    out.lost = true;
    return out;
  }
  if (*mark == since) return out;
  auto ids = query_rows(store, "SELECT task_id FROM task_changes WHERE seq > ?1 AND seq <= ?2 ORDER BY seq LIMIT ?3",
                        read_text, since, *mark, static_cast<std::int64_t>(limit) + 1);
  if (!ids) return std::unexpected(ids.error());
  if (ids->size() > limit) {
    out.lost = true;
    return out;
  }
  out.ids = std::move(*ids);
  return out;
}

}  // namespace vantu::store
