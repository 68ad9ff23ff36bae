import { describe, expect, test, vi } from 'vitest';
import { PROGRESS_MS, runBulk, selectRange, selectionSummary } from './selection.js';

const t = (id, status = 'open') => ({ id, status });

describe('selection', () => {
  test.each([
    ['nothing selected', [], { count: 0, toStatus: 'done', toggleLabel: 'Complete', ids: [] }],
    ['one open and one done', ['b', 'a'], { count: 2, toStatus: 'done', toggleLabel: 'Complete', ids: ['a', 'b'] }],
    ['only done ones', ['b'], { count: 1, toStatus: 'open', toggleLabel: 'Reopen', ids: ['b'] }],
    ['a selected task out of view is left out', ['a', 'hidden'], { count: 1, toStatus: 'done', toggleLabel: 'Complete', ids: ['a'] }]
  ])('summary: %s', (_, selected, summary) => {
    expect(selectionSummary([t('a'), t('b', 'done'), t('c')], new Set(selected))).toEqual(summary);
  });

  const order = ['a', 'b', 'c', 'd', 'e'];
  test.each([
    ['a click toggles on', [], null, 'c', false, ['c']],
    ['a click toggles off', ['c'], 'c', 'c', false, []],
    ['Shift before the anchor adds the range', ['d'], 'd', 'b', true, ['d', 'b', 'c']],
    ['Shift adds and never removes', ['b', 'c'], 'b', 'd', true, ['b', 'c', 'd']],
    ['Shift with the anchor gone toggles', ['a'], 'gone', 'c', true, ['a', 'c']]
  ])('%s', (_, selected, anchor, id, shift, expected) => {
    expect([...selectRange(order, new Set(selected), anchor, id, shift)].sort()).toEqual([...expected].sort());
  });
});

describe('runBulk', () => {
  const job = (command, fields = {}) => ({
    ids: ['a', 'b', 'c'],
    verb: 'Completed',
    command,
    stillEditable: () => true,
    reload: vi.fn(async () => {}),
    note: vi.fn(),
    ...fields
  });

  test('every task gets its command, then one reload and the count', async () => {
    const command = vi.fn(async () => {});
    const j = job(command, { ids: ['a', 'b'] });
    await runBulk(j);
    expect(command.mock.calls).toEqual([['a'], ['b']]);
    expect(j.reload).toHaveBeenCalledTimes(1);
    expect(j.note).toHaveBeenCalledWith('ok', 'Completed 2 tasks');
  });

  test('failures and refusals do not stop it; the first one is told after the successes', async () => {
    const command = vi.fn(async (id) => {
      if (id === 'a') return 'Next due tomorrow';
      if (id === 'b') throw new Error('Task not found');
    });
    const j = job(command, { reload: vi.fn(async () => Promise.reject(new Error('offline'))) });
    await runBulk(j);
    expect(command).toHaveBeenCalledTimes(3);
    expect(j.note).toHaveBeenCalledWith('err', 'Completed 1 task; the rest failed: Next due tomorrow');
  });

  test('a task that became view only is skipped; one success reads "task"', async () => {
    const command = vi.fn(async () => {});
    const j = job(command, { verb: 'Set high on', stillEditable: (id) => id === 'b' });
    await runBulk(j);
    expect(command.mock.calls).toEqual([['b']]);
    expect(j.note).toHaveBeenCalledWith('ok', 'Set high on 1 task');
  });
});

describe('a long runBulk', () => {
  const many = Array.from({ length: 40 }, (_, i) => `t${i}`);

  test('a stop ends it after the command under way: the note counts those done, the rest untouched, the reload follows', async () => {
    let stop = false;
    const command = vi.fn(async (id) => {
      if (id === 't6') stop = true;
      if (id === 't3') throw new Error('Task not found');
    });
    const reload = vi.fn(async () => {});
    const note = vi.fn();
    await runBulk({ ids: many, verb: 'Set high on', command, stillEditable: () => true, reload, note, stopped: () => stop });
    expect(command.mock.calls.map(([id]) => id)).toEqual(['t0', 't1', 't2', 't3', 't4', 't5', 't6']);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(note).toHaveBeenCalledWith('err', 'Set high on 6 tasks, then stopped: 33 not reached; 1 failed: Task not found');
  });

  test.each([
    ['before the first task', 0, 'ok', 'Completed 0 tasks, then stopped: 40 not reached'],
    ['after one', 1, 'ok', 'Completed 1 task, then stopped: 39 not reached'],
    ['before the last', 39, 'ok', 'Completed 39 tasks, then stopped: 1 not reached'],
    // Asked once every task had its turn: nothing was left to stop.
    ['after the last', 40, 'ok', 'Completed 40 tasks']
  ])('a stop %s: the note says it stopped and how many were done, not that the rest failed', async (_, after, kind, text) => {
    let calls = 0;
    const note = vi.fn();
    await runBulk({
      ids: many,
      verb: 'Completed',
      command: async () => {
        calls++;
      },
      stillEditable: () => true,
      reload: async () => {},
      note,
      stopped: () => calls >= after
    });
    expect(calls).toBe(after);
    expect(note).toHaveBeenCalledWith(kind, text);
  });

  test('it tells how far it is at the start, then at most once a second', async () => {
    let now = 0;
    // Each command takes 300 ms.
    const command = async () => {
      now += 300;
    };
    const told = [];
    await runBulk({
      ids: many.slice(0, 12),
      verb: 'Completed',
      command,
      stillEditable: () => true,
      reload: async () => {},
      note: () => {},
      progress: (done, count) => told.push([now, done, count]),
      clock: () => now
    });
    expect(told).toEqual([
      [0, 0, 12],
      [1200, 4, 12],
      [2400, 8, 12]
    ]);
    for (let i = 1; i < told.length; i++) expect(told[i][0] - told[i - 1][0]).toBeGreaterThanOrEqual(PROGRESS_MS);
  });
});
