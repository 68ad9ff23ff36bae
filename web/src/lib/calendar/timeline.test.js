// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, expect, test } from 'vitest';
import TimelineView from './TimelineView.svelte';
import { DeskState } from '$lib/dashboard/desk.svelte.js';
import { DashboardUi } from '$lib/dashboard/ui.svelte.js';
import { ROWS_FIRST, ROWS_MORE } from '$lib/dashboard/list.js';
import { TaskRows } from '$lib/tasks/rows.svelte.js';
import { fakeNearView } from '$lib/dashboard/test_near_view.js';

const reachEnd = fakeNearView();

let shown;
afterEach(() => {
  unmount(shown.view);
  shown.target.remove();
});

function showTimeline(tasks) {
  const invoke = async () => null;
  const desk = new DeskState({ invoke, clock: () => Date.parse('2025-03-05T12:00:00Z') });
  const rows = new TaskRows(desk, new DashboardUi({ invoke }), invoke);
  desk.projects = [{ id: 'p1', name: 'Home', can_edit: true }];
  desk.maker = 'all';
  desk.tasks = tasks;
  desk.firstLoadPending = false;
  const target = document.createElement('div');
  document.body.append(target);
  shown = { view: mount(TimelineView, { target, props: { desk, rows } }), target };
  flushSync();
  return { desk, target };
}
const task = (i, due_date, fields = {}) => ({
  id: `t${i}`,
  project_id: 'p1',
  project_name: 'Home',
  title: `Task ${i}`,
  details: `Notes of **${i}**`,
  status: 'open',
  priority: 'normal',
  due_date,
  can_edit: true,
  ...fields
});
const titles = (target) => [...target.querySelectorAll('.item .title')].map((b) => b.textContent.trim());
const headings = (target) => [...target.querySelectorAll('h3')].map((h) => h.textContent.replace(/\s+/g, ' ').trim());

// Loaded newest first, so the timeline's own order is what puts them right.
function store(overdue, today, later) {
  const list = [];
  for (let i = 0; i < later; i++) list.push(task(`l${i}`, `2025-0${4 + (i % 5)}-10`));
  for (let i = 0; i < today; i++) list.push(task(`d${i}`, '2025-03-05'));
  for (let i = 0; i < overdue; i++) list.push(task(`o${i}`, `2025-0${1 + (i % 2)}-${String(1 + (i % 28)).padStart(2, '0')}`));
  return list;
}
const inOrder = (list) =>
  list
    .map((t, i) => [t, i])
    .sort(([a, i], [b, j]) => (a.due_date < b.due_date ? -1 : a.due_date > b.due_date ? 1 : i - j))
    .map(([t]) => t.title);

test('a timeline of 100,000 tasks draws its first rows, its counts whole, today and tomorrow shown', { timeout: 30000 }, () => {
  const list = store(99000, 700, 300);
  const { desk, target } = showTimeline(list);
  expect(headings(target)).toEqual(['Overdue 99000', 'Today · WED 03-05 700', 'Tomorrow · THU 03-06 0']);
  expect(target.textContent).toContain('Nothing due tomorrow.');
  const order = inOrder(list);
  expect(titles(target)).toEqual(order.slice(0, ROWS_FIRST));
  reachEnd();
  expect(titles(target)).toEqual(order.slice(0, ROWS_FIRST + ROWS_MORE));
  // A reload of the same list keeps what was drawn; another maker starts from the top.
  desk.tasks = [...list];
  flushSync();
  expect(titles(target).length).toBe(ROWS_FIRST + ROWS_MORE);
  desk.maker = 'me';
  flushSync();
  expect(titles(target).length).toBe(ROWS_FIRST);
});

test('scrolling on reaches every task in order, across the buckets, and then stops asking', { timeout: 30000 }, () => {
  const list = store(ROWS_FIRST - 3, 5, ROWS_MORE);
  const { target } = showTimeline(list);
  expect(headings(target)).toEqual(['Overdue 57', 'Today · WED 03-05 5', 'Tomorrow · THU 03-06 0']);
  reachEnd();
  expect(headings(target)).toEqual(['Overdue 57', 'Today · WED 03-05 5', 'Tomorrow · THU 03-06 0', `Later ${ROWS_MORE}`]);
  expect(titles(target)).toEqual(inOrder(list).slice(0, ROWS_FIRST + ROWS_MORE));
  reachEnd();
  expect([titles(target), target.querySelector('.more')]).toEqual([inOrder(list), null]);
});

test('while only the first rows are in, the timeline shows no count and no empty note', () => {
  const { desk, target } = showTimeline([task(1, '2025-03-01')]);
  desk.partial = true;
  flushSync();
  expect(headings(target)).toEqual(['Overdue', 'Today · WED 03-05', 'Tomorrow · THU 03-06']);
  expect(target.textContent).not.toContain('Nothing due');
  expect(target.textContent).toContain('Loading the rest of your tasks.');
  desk.partial = false;
  flushSync();
  expect(headings(target)).toEqual(['Overdue 1', 'Today · WED 03-05 0', 'Tomorrow · THU 03-06 0']);
  expect(target.textContent).not.toContain('Loading the rest');
});
