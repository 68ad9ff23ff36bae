import { describe, expect, test } from 'vitest';
import { compareTasks, mergeTaskChanges } from './task_changes.js';

const row = (id, created, status = 'open', title = id) => ({ id, title, status, created_at: `2025-03-0${created}T10:00:00Z` });

// In list order: open a, b and c (b and c created together, b stored first), then done d and e.
const list = [row('a', 5), row('b', 3), row('c', 3), row('d', 4, 'done'), row('e', 1, 'done')];
const positions = [1, 2, 4, 3, 5];

const answer = (rows = [], removed = []) => ({
  tasks: rows.map(([r]) => r),
  order: rows.map(([, n]) => n),
  removed
});

describe('merging the changes of a list', () => {
  test.each([
    ['a new row lands in the middle', answer([[row('f', 4), 6]]), 'a f b c d e'],
    ['a finished task moves into the done part', answer([[row('a', 5, 'done'), 1]]), 'b c a d e'],
    ['a reopened task moves up among the unfinished', answer([[row('e', 1), 5]]), 'a b c e d'],
    ['a new title stays in place', answer([[row('b', 3, 'open', 'Renamed'), 2]]), 'a b c d e'],
    ['the same created_at: an earlier storage position comes first', answer([[row('g', 3), 3]]), 'a b g c d e'],
    ['the same created_at: a position before every other', answer([[row('g', 3), 0]]), 'a g b c d e'],
    ['the newest done task still follows every unfinished one', answer([[row('h', 9, 'done'), 7]]), 'a b c h d e'],
    ['the oldest done task goes last', answer([[row('h', 0, 'done'), 7]]), 'a b c d e h'],
    ['a removal', answer([], ['c']), 'a b d e'],
    ['an unknown removal changes nothing', answer([], ['zz']), 'a b c d e'],
    ['removed and listed: the listed row stays, once', answer([[row('b', 6), 2]], ['b']), 'b a c d e'],
    ['a row listed twice shows once, as listed last', answer([[row('f', 4), 6], [row('f', 0, 'done'), 6]]), 'a b c d e f'],
    ['rows answered out of order still land in order', answer([[row('e', 1), 5], [row('f', 4), 6], [row('a', 2), 1]]), 'f b c a e d'],
    ['every row changed at once', answer(list.map((r, i) => [{ ...r, title: 'x' }, positions[i]])), 'a b c d e']
  ])('%s', (_, changes, expected) => {
    const [before, order] = [[...list], [...positions]];
    const merged = mergeTaskChanges(list, order, changes);
    expect(merged.tasks.map((t) => t.id).join(' ')).toBe(expected);
    // The answer's rows and positions replace the old ones; untouched rows keep their objects.
    expect(merged.order).toHaveLength(merged.tasks.length);
    merged.tasks.forEach((t, i) => {
      const last = changes.tasks.findLastIndex((r) => r.id === t.id);
      const old = list.findIndex((r) => r.id === t.id);
      expect(t).toBe(last >= 0 ? changes.tasks[last] : list[old]);
      expect(merged.order[i]).toBe(last >= 0 ? changes.order[last] : positions[old]);
    });
    expect([list, order]).toEqual([before, positions]);
  });

  test('into an empty list', () => {
    const merged = mergeTaskChanges([], [], answer([[row('b', 1), 2], [row('a', 1), 1]]));
    expect(merged.tasks.map((t) => t.id)).toEqual(['a', 'b']);
  });

  // A small store changed at random, a few writes at a time; after each batch
  // the list followed through its changes must equal the list sorted afresh.
  test.each([[null], ['p1']])('a run of changes equals the list sorted afresh (project %s)', (projectId) => {
    let seed = 7;
    const random = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return Math.floor((seed / 2147483648) * n);
    };
    const store = new Map();
    let position = 0;
    const inView = (id) => store.has(id) && (projectId === null || store.get(id).project === projectId);
    const fresh = () => {
      const ids = [...store.keys()].filter(inView);
      const rows = ids.map((id) => [store.get(id).task, store.get(id).position]);
      rows.sort(([a, oa], [b, ob]) => compareTasks(a, oa, b, ob));
      return rows;
    };

    let shown = { tasks: [], order: [] };
    for (let step = 0; step < 400; step++) {
      const written = new Set();
      for (let k = 1 + random(3); k > 0; k--) {
        const ids = [...store.keys()];
        const pick = ids[random(ids.length)];
        const op = ids.length < 4 ? 0 : random(5);
        if (op === 0) {
          const id = `t${++position}`;
          // Few distinct days, so ties on created_at are common.
          store.set(id, { task: row(id, random(4)), position, project: random(2) ? 'p1' : 'p2' });
          written.add(id);
        } else if (op === 1) {
          store.get(pick).task = { ...store.get(pick).task, title: `step ${step}` };
          written.add(pick);
        } else if (op === 2) {
          const { task } = store.get(pick);
          store.get(pick).task = { ...task, status: task.status === 'done' ? 'open' : 'done' };
          written.add(pick);
        } else if (op === 3) {
          store.get(pick).project = store.get(pick).project === 'p1' ? 'p2' : 'p1';
          written.add(pick);
        } else {
          store.delete(pick);
          written.add(pick);
        }
      }
      const now = fresh().filter(([t]) => written.has(t.id));
      shown = mergeTaskChanges(shown.tasks, shown.order, answer(now, [...written].filter((id) => !inView(id))));
      const expected = fresh();
      expect(shown.tasks).toEqual(expected.map(([t]) => t));
      expect(shown.order).toEqual(expected.map(([, n]) => n));
    }
  });
});
