// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, expect, test } from 'vitest';
import TaskList from './TaskList.svelte';
import { DeskState } from './desk.svelte.js';
import { DashboardUi } from './ui.svelte.js';
import { sidebarActions } from './sidebar.js';
import { ROWS_FIRST, ROWS_MORE } from './list.js';
import { TaskRows } from '$lib/tasks/rows.svelte.js';
import { fakeNearView } from './test_near_view.js';
import { DragControl } from '$lib/tasks/drag.svelte.js';

const reachEnd = fakeNearView();

let shown;
afterEach(() => {
  unmount(shown.view);
  shown.target.remove();
});

function showList(tasks, invoke = async () => null) {
  const desk = new DeskState({ invoke, clock: () => Date.parse('2025-03-05T12:00:00Z') });
  const ui = new DashboardUi({ invoke });
  const rows = new TaskRows(desk, ui, invoke);
  const drag = new DragControl(desk, rows, sidebarActions(desk, ui, invoke), invoke);
  desk.projects = [{ id: 'p1', name: 'Home', can_edit: true }];
  desk.maker = 'all';
  desk.tasks = tasks;
  desk.firstLoadPending = false;
  const target = document.createElement('div');
  document.body.append(target);
  shown = { view: mount(TaskList, { target, props: { desk, rows, drag } }), target };
  flushSync();
  return { desk, rows, target };
}
const task = (i, fields = {}) => ({
  id: `t${i}`,
  project_id: 'p1',
  project_name: 'Home',
  title: `Task ${i}`,
  status: 'open',
  priority: 'normal',
  created_at: '2025-03-01 10:00:00',
  due_date: '2025-03-05',
  can_edit: true,
  ...fields
});
const drawn = (target) => target.querySelectorAll('.task-row').length;
const heading = (target) => target.querySelector('h2').textContent.replace(/\s+/g, ' ').trim();

// Mounting some sixty rows in jsdom takes a second or more on a loaded machine.
test('a long list is drawn as the view reaches its end, its counts whole; another grouping starts from the top', { timeout: 20000 }, () => {
  const total = ROWS_FIRST + 7;
  expect(ROWS_MORE).toBeGreaterThan(7);
  const { desk, target } = showList(Array.from({ length: total }, (_, i) => task(i)));
  expect([drawn(target), heading(target)]).toEqual([ROWS_FIRST, `Your tasks ${total}`]);
  reachEnd();
  expect([drawn(target), target.querySelector('.more')]).toEqual([total, null]);
  desk.grouping = 'status';
  flushSync();
  expect([drawn(target), target.querySelector('.section-label').textContent.replace(/\s+/g, ' ').trim()]).toEqual([
    ROWS_FIRST,
    `open ${total}`
  ]);
});

test('while only the first rows are in, the list shows no count, no empty card and no "All in view"', () => {
  const { desk, rows, target } = showList([task(1, { due_date: '2025-04-01' }), task(2)]);
  const allInView = () => [...target.querySelectorAll('button')].find((b) => b.textContent === 'All in view');
  rows.setSelectMode(true);
  desk.partial = true;
  flushSync();
  expect([heading(target), allInView().disabled]).toEqual(['Your tasks', true]);
  desk.setDateScope({ kind: 'day', date: '2025-03-06' });
  flushSync();
  expect(target.textContent).toContain('Loading your tasks.');
  expect(target.textContent).not.toContain('No tasks match');
  desk.partial = false;
  flushSync();
  expect(heading(target)).toBe('Your tasks 0');
  expect(target.textContent).toContain('No tasks match this day and your filters.');
});

test('a bulk action under way shows how far it is, keeps its bar after "Done", and "Stop" ends it after the command under way', async () => {
  let release = null;
  const sent = [];
  const invoke = async (name, args) => {
    if (name !== 'set_task_priority') return name === 'list_task_changes' ? { mark: null, whole: true, tasks: [], order: [], removed: [] } : [];
    sent.push(args.taskId);
    await new Promise((resolve) => (release = resolve));
  };
  const { desk, rows, target } = showList([task(1), task(2), task(3)], invoke);
  const buttonOf = (text) => [...target.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
  expect(buttonOf('Stop')).toBeUndefined();
  rows.setSelectMode(true);
  rows.selectAllInView();
  flushSync();
  expect(buttonOf('Stop').disabled).toBe(true);
  const run = rows.bulkPriority('high');
  flushSync();
  expect(target.querySelector('.count').textContent).toBe('Set high on 0 of 3');
  buttonOf('Done').click();
  flushSync();
  expect([rows.selectMode, buttonOf('Stop').disabled]).toEqual([false, false]);
  buttonOf('Stop').click();
  release();
  await run;
  flushSync();
  expect(sent).toEqual(['t1']);
  expect([rows.busy, buttonOf('Stop'), desk.note]).toEqual([false, undefined, { kind: 'ok', text: 'Set high on 1 task, then stopped: 2 not reached' }]);
  desk.dispose();
});
