import { describe, expect, test, vi } from 'vitest';
import { doneBoxState, doneRefusal, toggleDone } from './done.js';

// Wednesday 2025-03-05 is today throughout.
const TODAY = '2025-03-05';
const task = (fields) => ({ id: 't1', title: 'Team sync', status: 'open', due_time: null, repeat: null, last_done_at: null, last_done_slot: null, ...fields });
const weekly = (days, fields = {}) => task({ repeat: `weekly:${days};from=2025-03-03`, ...fields });
const day = (date) => ({ kind: 'day', date });
const TODAY_SCOPE = { kind: 'today' };

describe('the done box of repeating tasks', () => {
  test.each([
    ['a plain task shows its status', task({ status: 'done' }), TODAY_SCOPE, true, null],
    ["today's occurrence ticked", weekly('wed', { last_done_at: '2025-03-05 08:10:00', last_done_slot: '2025-03-05' }), TODAY_SCOPE, true, 'done 08:10'],
    ['an older tick leaves today open', weekly('wed', { last_done_at: '2025-02-26 08:10:00', last_done_slot: '2025-02-26' }), TODAY_SCOPE, false, 'today'],
    ['next occurrence tomorrow', weekly('thu', { due_time: '09:30' }), TODAY_SCOPE, false, 'tomorrow 09:30'],
    ["a future strip day shows that day's occurrence", weekly('fri', { last_done_at: '2025-03-07 08:00:00', last_done_slot: '2025-03-07' }), day('2025-03-07'), true, 'Fri'],
    ['a strip day the rule skips reads as today', weekly('wed'), day('2025-03-06'), false, 'today'],
    ['the "all" scope has no day of its own', weekly('fri'), { kind: 'all' }, false, 'Fri']
  ])('%s', (_, t, scope, checked, words) => {
    expect(doneBoxState(t, scope, TODAY, 'UTC')).toEqual({ checked, words });
  });

  test.each([
    ['a future strip day', weekly('fri,thu'), day('2025-03-07'), 'Tick it Fri.'],
    ['tomorrow on the strip, with its time', weekly('thu', { due_time: '09:30' }), day('2025-03-06'), 'Tick it tomorrow 09:30.'],
    ['a past day', weekly('mon'), day('2025-03-03'), "Only today's can be ticked."],
    ['next occurrence not today', weekly('thu'), TODAY_SCOPE, 'Next due tomorrow'],
    ['due today', weekly('wed'), TODAY_SCOPE, null],
    ['not repeating', task({}), day('2025-03-07'), null],
    ['next occurrence next year', task({ repeat: 'yearly:03-01;from=2025-03-02' }), TODAY_SCOPE, 'Next due 1 Mar']
  ])('refusal: %s', (_, t, scope, sentence) => {
    expect(doneRefusal(t, scope, TODAY, 'UTC')).toBe(sentence);
  });
});

describe('toggleDone', () => {
  const ctx = (fields = {}) => ({
    scope: TODAY_SCOPE,
    today: TODAY,
    zone: 'UTC',
    canEdit: true,
    invoke: vi.fn(async () => null),
    showHint: vi.fn(),
    note: vi.fn(),
    ...fields
  });

  test('an open task is set done, a done one open', async () => {
    const c = ctx();
    expect(await toggleDone(task({}), c)).toBe(true);
    expect(await toggleDone(task({ status: 'done' }), c)).toBe(true);
    expect(c.invoke.mock.calls).toEqual([
      ['set_task_status', { taskId: 't1', status: 'done' }],
      ['set_task_status', { taskId: 't1', status: 'open' }]
    ]);
  });

  test('a refused tick sends nothing and shows its sentence; a view-only task does nothing', async () => {
    const c = ctx({ scope: day('2025-03-07') });
    expect(await toggleDone(weekly('fri'), c)).toBe(false);
    expect(c.showHint).toHaveBeenCalledWith('t1', 'Tick it Fri.');
    expect(await toggleDone(task({}), { ...c, canEdit: false })).toBe(false);
    expect(c.invoke).not.toHaveBeenCalled();
  });

  test('a failure puts the box back and notes the error', async () => {
    const c = ctx({ invoke: vi.fn(async () => Promise.reject(new Error('That task no longer exists'))) });
    expect(await toggleDone(task({}), c)).toBe(false);
    expect(c.note).toHaveBeenCalledWith('err', 'That task no longer exists');
  });
});
