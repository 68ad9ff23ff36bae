// @vitest-environment jsdom
// The inline title edit beside another program's writes: the list reloads
// through the desk as the page does, over a small store of its own.
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, test, vi } from 'vitest';
import TaskList from './TaskList.svelte';
import { DeskState } from './desk.svelte.js';
import { DashboardUi } from './ui.svelte.js';
import { sidebarActions } from './sidebar.js';
import { TaskRows } from '$lib/tasks/rows.svelte.js';
import { DragControl } from '$lib/tasks/drag.svelte.js';

const HOME = { id: 'p1', name: 'Home', can_edit: true };
const WORK = { id: 'p2', name: 'Work', can_edit: true };
const REPORT = {
  id: 't1',
  project_id: 'p1',
  project_name: 'Home',
  title: 'Write report',
  status: 'open',
  priority: 'normal',
  created_at: '2025-03-01 10:00:00',
  due_date: '2025-03-05',
  can_edit: true
};
const OTHER = { ...REPORT, id: 't2', title: 'Call Anna', created_at: '2025-03-01 09:00:00' };

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  flushSync();
};

let shown;
afterEach(() => {
  unmount(shown.view);
  shown.target.remove();
  shown.desk.dispose();
});

// The list over a store of `tasks`; `write` changes the store as another program would, and the page reloads.
async function showList({ selected = null, status = 'all' } = {}) {
  const store = { tasks: [REPORT, OTHER] };
  const calls = [];
  const invoke = vi.fn(async (name, args = {}) => {
    calls.push([name, args]);
    if (name === 'list_projects') return [HOME, WORK];
    if (name === 'list_folders') return [];
    if (name === 'list_task_changes') {
      const tasks = store.tasks.filter((t) => args.projectId === null || t.project_id === args.projectId);
      return { mark: null, whole: true, tasks, order: [] };
    }
    if (name === 'get_task') return store.tasks.find((t) => t.id === args.taskId) ?? null;
    if (name === 'rename_task') store.tasks = store.tasks.map((t) => (t.id === args.taskId ? { ...t, title: args.title } : t));
    return null;
  });
  const desk = new DeskState({ invoke, clock: () => Date.parse('2025-03-05T12:00:00Z') });
  const ui = new DashboardUi({ invoke });
  const rows = new TaskRows(desk, ui, invoke);
  const drag = new DragControl(desk, rows, sidebarActions(desk, ui, invoke), invoke);
  desk.maker = 'all';
  desk.status = status;
  desk.selectedProjectId = selected;
  await desk.reloadLists();
  desk.firstLoadPending = false;
  const target = document.createElement('div');
  document.body.append(target);
  shown = { view: mount(TaskList, { target, props: { desk, rows, drag } }), target, desk };
  flushSync();
  const write = async (change) => {
    store.tasks = change(store.tasks);
    await desk.reloadLists();
    rows.dropStaleEdits();
    await settle();
  };
  const renames = () => calls.filter(([name]) => name === 'rename_task');
  return { desk, rows, target, write, renames };
}

const field = (target) => target.querySelector('input[aria-label^="Rename"]');
const titles = (target) => [...target.querySelectorAll('.task-row .title')].map((n) => n.textContent.trim());

// "Rename..." on "Write report", words typed, the caret put inside them.
async function typeTitle(rows, target) {
  rows.startRename(REPORT);
  flushSync();
  const input = field(target);
  input.value = 'Write report for the board, with the figures';
  input.dispatchEvent(new Event('input', { bubbles: true }));
  input.setSelectionRange(12, 12);
  input.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true }));
  await settle();
}

const RENAMED = 'Write report big for the board, with the figures';
const on = (id, fields) => (tasks) => tasks.map((t) => (t.id === id ? { ...t, ...fields } : t));

describe('a half-typed title outlives a write that takes its row out of the list', () => {
  test.each([
    ['its due date moved to next week', {}, on('t1', { due_date: '2025-03-12' }), []],
    ['completed under the "Open" filter', { status: 'open' }, on('t1', { status: 'done' }), []],
    ['completed, its row moved below the open ones', {}, on('t1', { status: 'done' }), [RENAMED]],
    ['moved to another project', { selected: 'p1' }, on('t1', { project_id: 'p2', project_name: 'Work' }), []]
  ])('%s', async (_, view, write, stays) => {
    const list = await showList(view);
    await typeTitle(list.rows, list.target);
    await list.write(write);
    const input = field(list.target);
    expect(input).not.toBeNull();
    expect([input.value, input.selectionStart, input.selectionEnd]).toEqual(['Write report for the board, with the figures', 12, 12]);
    expect(document.activeElement).toBe(input);
    expect(titles(list.target)).toEqual(['Call Anna']);
    expect(list.renames()).toEqual([]);
    // Keys go on where the caret stood.
    input.setRangeText(' big', 12, 12, 'end');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();

    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    expect(list.renames()).toEqual([['rename_task', { taskId: 't1', title: RENAMED }]]);
    // Once the edit ends the row goes where the write put it.
    await list.write((tasks) => tasks);
    expect([field(list.target), titles(list.target)]).toEqual([null, ['Call Anna', ...stays]]);
  });
});

test('a half-typed title ends with a note when its task is deleted, and sends nothing', async () => {
  const list = await showList({ selected: 'p1' });
  await typeTitle(list.rows, list.target);
  await list.write((tasks) => tasks.filter((t) => t.id !== 't1'));
  expect(field(list.target)).toBeNull();
  expect(titles(list.target)).toEqual(['Call Anna']);
  expect(list.desk.note).toEqual({ kind: 'err', text: '"Write report" was deleted. Your new title was not saved.' });
  expect(list.renames()).toEqual([]);
});
