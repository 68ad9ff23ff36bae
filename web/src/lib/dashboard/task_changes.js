// Keeps the dashboard's task list current from the rows a store change wrote,
// so a change to one task does not cost a read and parse of the whole list.

/**
 * The list's order, the one the back end lists tasks in: unfinished before
 * done, newer `created_at` first (plain string order), then the storage
 * position `order` (a number) ascending.
 */
export function compareTasks(a, orderA, b, orderB) {
  const doneA = a.status === 'done';
  if (doneA !== (b.status === 'done')) return doneA ? 1 : -1;
  const createdA = a.created_at ?? '';
  const createdB = b.created_at ?? '';
  if (createdA !== createdB) return createdA > createdB ? -1 : 1;
  return orderA - orderB;
}

/**
 * Applies a `list_task_changes` answer that is not whole to `tasks` (in list
 * order) and `order` (the storage position of each, parallel to `tasks`: an
 * array, since hashing 100,000 ids costs more than the merge itself).
 * Returns new arrays and leaves the inputs alone; unchanged rows keep their
 * objects. A row both listed and removed stays: `tasks` holds what is in the
 * list now.
 * @returns {{tasks: object[], order: number[]}}
 */
export function mergeTaskChanges(tasks, order, { tasks: rows, order: rowOrder, removed }) {
  // One entry per id, the last one listed winning, so a repeated row cannot show twice.
  const changed = new Map();
  (rows ?? []).forEach((row, i) => changed.set(row.id, [row, rowOrder?.[i]]));
  const gone = new Set(removed ?? []);
  for (const id of changed.keys()) gone.add(id);
  // Sorted here rather than trusted, so each search can start where the last one ended.
  const incoming = [...changed.values()].sort(([a, oa], [b, ob]) => compareTasks(a, oa, b, ob));

  // The old list, its outgoing rows included, is in order, so the searches run
  // over it as it is and the one copy skips those rows: no filtered copy first.
  // Both arrays are sized once; growing them row by row costs several times more.
  const merged = new Array(tasks.length + incoming.length);
  const mergedOrder = new Array(merged.length);
  let out = 0;
  let next = 0;
  const keepUpTo = (end) => {
    for (; next < end; next++) {
      if (gone.has(tasks[next].id)) continue;
      merged[out] = tasks[next];
      mergedOrder[out++] = order[next];
    }
  };
  for (const [row, position] of incoming) {
    let lo = next;
    let hi = tasks.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (compareTasks(tasks[mid], order[mid], row, position) < 0) lo = mid + 1;
      else hi = mid;
    }
    keepUpTo(lo);
    merged[out] = row;
    mergedOrder[out++] = position;
  }
  keepUpTo(tasks.length);
  merged.length = mergedOrder.length = out;
  return { tasks: merged, order: mergedOrder };
}
