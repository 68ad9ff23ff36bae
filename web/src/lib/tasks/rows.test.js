import { describe, expect, test, vi } from 'vitest';
import { DeskState, PACE_MOST_WRITES, RELOAD_PACE_MS } from '$lib/dashboard/desk.svelte.js';
import { DashboardUi } from '$lib/dashboard/ui.svelte.js';
import { TaskRows } from './rows.svelte.js';

const task = { id: 't1', project_id: 'p1', title: 'Fix lgoin', status: 'open', can_edit: true };
const project = { id: 'p1', name: 'Cardstock', can_edit: true };

// The rows' state over a desk holding one task, with a transport that records
// every call and fails the commands named in `failing`.
function setup({ auth = { signed_in: true, uid: 'u1' }, failing = {} } = {}) {
  const calls = [];
  const invoke = vi.fn(async (name, args = {}) => {
    calls.push([name, args]);
    if (failing[name]) throw new Error(failing[name]);
    return null;
  });
  const desk = new DeskState({ invoke, clock: () => Date.parse('2025-03-05T07:00:00Z') });
  desk.tasks = [task];
  desk.projects = [project];
  desk.authStatus = auth;
  const ui = new DashboardUi({ invoke });
  return { rows: new TaskRows(desk, ui, invoke), desk, calls };
}

async function rename(rows, text) {
  rows.startRename(task);
  rows.renaming.text = text;
  await rows.saveRename();
}

describe('the inline rename', () => {
  test.each([
    ['signed in with a uid: that uid learns', { signed_in: true, uid: 'u1' }, [['record_task_title_correction', 'u1']]],
    ['signed out: learning without an owner', { signed_in: false }, [['record_task_title_correction', null]]],
    ['signed in without a uid: no learning', { signed_in: true, uid: '' }, []],
    ['no sign-in state: no learning', null, []]
  ])('%s', async (_, auth, learned) => {
    const { rows, calls } = setup({ auth });
    await rename(rows, '  Fix login ');
    expect(calls[0]).toEqual(['rename_task', { taskId: 't1', title: 'Fix login' }]);
    expect(calls.slice(1).map(([name, args]) => [name, args.ownerUid])).toEqual(learned);
    if (learned.length) expect(calls[1][1]).toMatchObject({ beforeTitle: 'Fix lgoin', afterTitle: 'Fix login' });
    expect(rows.renaming).toBe(null);
  });

  test('a refusal stays under the open input; a failed learning is a note after the save', async () => {
    let { rows, calls } = setup({ failing: { rename_task: 'Title cannot be empty' } });
    await rename(rows, 'x');
    expect(rows.renaming).toMatchObject({ error: 'Title cannot be empty', saving: false });
    expect(calls.map(([n]) => n)).toEqual(['rename_task']);

    let desk;
    ({ rows, desk } = setup({ failing: { record_task_title_correction: 'offline' } }));
    await rename(rows, 'Fix login');
    expect(desk.note).toEqual({ kind: 'err', text: 'Task saved. The spelling could not be learned: offline' });
    desk.dispose();
  });
});

test('a title left as it opened sends nothing and learns nothing, whatever another program named the task since', async () => {
  const { rows, desk, calls } = setup();
  rows.startRename(task);
  desk.tasks = [{ ...task, title: 'Fix the login page' }];
  await rows.saveRename();
  expect([calls, rows.renaming]).toEqual([[], null]);
});

test("the due editor sends an input the user left alone as the task holds it now", async () => {
  const { rows, desk, calls } = setup();
  desk.tasks = [{ ...task, due_date: '2025-03-10', due_time: null }];
  rows.startDueEdit(desk.tasks[0]);
  // An agent moves the task to next Tuesday while the editor is open.
  desk.tasks = [{ ...task, due_date: '2025-03-11', due_time: null }];
  rows.dueEdit.time = '09:00';
  await rows.saveDue();
  expect(calls).toEqual([['set_task_due', { taskId: 't1', dueDate: '2025-03-11', dueTime: '09:00' }]]);
  // After the reload, the untouched date input shows the agent's date.
  rows.dropStaleEdits();
  expect([rows.dueEdit.date, rows.dueEdit.time]).toEqual(['2025-03-11', '09:00']);
});

test('the due editor sends null for both when the date is cleared', async () => {
  const { rows, desk, calls } = setup();
  desk.tasks = [{ ...task, due_date: '2025-03-05', due_time: '09:30' }];
  rows.startDueEdit(desk.tasks[0]);
  rows.dueEdit.date = '';
  await rows.saveDue();
  rows.dueEdit.date = '2025-03-07';
  await rows.saveDue();
  expect(calls).toEqual([
    ['set_task_due', { taskId: 't1', dueDate: null, dueTime: null }],
    ['set_task_due', { taskId: 't1', dueDate: '2025-03-07', dueTime: '09:30' }]
  ]);
});

describe('the due editor outlasts a reload that takes its task off the day', () => {
  const onToday = { ...task, due_date: '2025-03-05' };
  test.each([
    ['moved to another day: kept in view until the editor closes', { ...onToday, due_date: '2025-03-07' }, true],
    ['made read-only: the edit ends and the task leaves the day', { ...onToday, due_date: null, can_edit: false }, false],
    ['deleted: the edit ends', null, false]
  ])('%s', async (_, after, stays) => {
    const invoke = async (name) => {
      if (name === 'list_projects') return [project];
      if (name === 'list_task_changes') return { mark: null, whole: true, tasks: after ? [after] : [], order: [] };
      return name === 'list_folders' ? [] : null;
    };
    const desk = new DeskState({ invoke, clock: () => Date.parse('2025-03-05T07:00:00Z') });
    const rows = new TaskRows(desk, new DashboardUi({ invoke }), invoke);
    desk.projects = [project];
    desk.tasks = [onToday];
    rows.startDueEdit(onToday);
    await desk.reloadLists();
    rows.dropStaleEdits();
    expect(rows.dueEdit !== null).toBe(stays);
    expect(desk.inView.map((t) => t.id)).toEqual(stays ? ['t1'] : []);
    rows.closeDueEdit();
    expect(desk.inView).toEqual([]);
    desk.dispose();
  });
});

describe('a bulk complete counts what was done', () => {
  // Three selected tasks; `stored` are those still in the store, `already` those already as asked (0 from set_task_status).
  test.each([
    ['two deleted by another program', ['a'], [], 'err', 'Completed 1 task; the rest failed: Task not found'],
    ['a repeating task already ticked today counts as done', ['a', 'b', 'c'], ['b'], 'ok', 'Completed 3 tasks'],
    ['a task gone and one already done', ['a', 'b'], ['b'], 'err', 'Completed 2 tasks; the rest failed: Task not found']
  ])('%s', async (_, stored, already, kind, text) => {
    const invoke = vi.fn(async (name, { taskId } = {}) => {
      if (name === 'set_task_status') return stored.includes(taskId) && !already.includes(taskId) ? 1 : 0;
      if (name === 'get_task') return stored.includes(taskId) ? { id: taskId } : null;
      if (name === 'list_task_changes') return { mark: null, whole: true, tasks: [], order: [], removed: [] };
      return [];
    });
    const desk = new DeskState({ invoke });
    desk.projects = [project];
    desk.maker = 'all';
    desk.scope = { kind: 'all' };
    desk.tasks = ['a', 'b', 'c'].map((id) => ({ ...task, id, title: id }));
    const rows = new TaskRows(desk, new DashboardUi({ invoke }), invoke);
    rows.setSelectMode(true);
    rows.selectAllInView();
    await rows.bulkStatus();
    expect(desk.note).toEqual({ kind, text });
    desk.dispose();
  });
});

describe('a bulk run faster than its reloads', () => {
  // A store whose commands take 1 ms each and tell of every write, as the back
  // end does, and whose reads take 300 ms: `seen` is how many writes each read
  // found since the one before, what its mark must follow.
  function store(count) {
    const list = Array.from({ length: count }, (_, i) => ({ ...task, id: `t${i}`, title: `Task ${i}` }));
    const state = { written: 0, snapshot: 0, seen: [], reads: [] };
    let desk;
    const invoke = async (name) => {
      if (name === 'set_task_priority') {
        await new Promise((resolve) => setTimeout(resolve, 1));
        state.written++;
        queueMicrotask(() => desk.storeChanged());
        return null;
      }
      if (name !== 'list_task_changes') return name === 'list_projects' ? [project] : [];
      state.seen.push(state.written - state.snapshot);
      state.snapshot = state.written;
      // The reads while the run still writes are its paced ones.
      if (state.written < count) state.reads.push(Date.now());
      await new Promise((resolve) => setTimeout(resolve, 300));
      return { mark: null, whole: true, tasks: list, order: list.map((_, i) => i) };
    };
    desk = new DeskState({ invoke });
    Object.assign(desk, { projects: [project], maker: 'all', scope: { kind: 'all' }, tasks: list });
    const rows = new TaskRows(desk, new DashboardUi({ invoke }), invoke);
    rows.setSelectMode(true);
    rows.selectAllInView();
    return { desk, rows, state };
  }

  async function until(done) {
    for (let i = 0; i < 1000 && !done(); i++) await vi.advanceTimersByTimeAsync(50);
  }

  test('waits for the paced reloads, so no reload finds more writes than its mark follows', async () => {
    vi.useFakeTimers();
    const { desk, rows, state } = store(6000);
    let ended = false;
    rows.bulkPriority('high').then(() => (ended = true));
    await until(() => ended);
    expect([ended, state.written, desk.note]).toEqual([true, 6000, { kind: 'ok', text: 'Set high on 6000 tasks' }]);
    expect(Math.max(...state.seen)).toBeLessThanOrEqual(PACE_MOST_WRITES);
    // Still at the pace, and the rows follow as it goes.
    expect(state.reads.length).toBeGreaterThan(3);
    for (let i = 1; i < state.reads.length; i++) expect(state.reads[i] - state.reads[i - 1]).toBeGreaterThanOrEqual(RELOAD_PACE_MS);
    desk.dispose();
    vi.useRealTimers();
  });

  test('"Stop" while the run waits for a reload ends it without waiting', async () => {
    vi.useFakeTimers();
    const { desk, rows, state } = store(3000);
    let ended = false;
    rows.bulkPriority('high').then(() => (ended = true));
    await until(() => state.written >= PACE_MOST_WRITES);
    // Out of room: the next reload may start only 2,000 ms after the first.
    await vi.advanceTimersByTimeAsync(5);
    const done = state.written;
    await vi.advanceTimersByTimeAsync(100);
    expect(state.written).toBe(done);
    rows.stopBulk();
    await vi.advanceTimersByTimeAsync(400);
    expect([ended, state.written, desk.note]).toEqual([true, done, { kind: 'ok', text: `Set high on ${done} tasks, then stopped: ${3000 - done} not reached` }]);
    desk.dispose();
    vi.useRealTimers();
  });
});
