// The calendar and timeline views in chromium against the dev host: the
// month grid and moving through months, a day's hour grid with lanes, the
// maker filter, the state kept across view switches, and the timeline's
// buckets with a task opened over the view.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { clearStore, openDashboardAt, settles, useHostAndBrowser } from './devhost.mjs';

// Wednesday 2025-03-05, 08:00 in the pages' zone, for the pages and the program.
const AT = '2025-03-05T08:00:00+01:00';
const env = useHostAndBrowser({ now: new Date(AT) });
const seed = (actions, origin = 'manual') => env.host.fake('seed', { origin, actions });
const view = (page, name) => page.getByRole('navigation', { name: 'Workspace views' }).getByRole('button', { name, exact: true });
const calendar = (page) => page.getByRole('region', { name: 'Calendar' });

test('the month grid, moving by months, a day with lanes, and the mode kept across views', { timeout: 60000 }, async () => {
  await clearStore(env.host);
  await seed([
    { type: 'create_task', project: 'Home', title: 'Standup', due_date: '2025-03-05', due_time: '09:00' },
    { type: 'create_task', project: 'Home', title: 'Review', due_date: '2025-03-05', due_time: '09:15' },
    { type: 'create_task', project: 'Home', title: 'Pay rent', due_date: '2025-03-31' }
  ]);
  await seed([{ type: 'create_task', project: 'Home', title: 'Agent sweep', due_date: '2025-03-12' }], 'mcp');
  const page = await openDashboardAt(env, AT);
  await view(page, 'Calendar').click();
  const cal = calendar(page);
  await cal.getByRole('heading', { name: 'March 2025' }).waitFor();
  await cal.getByText('Showing all projects, made by you').waitFor();
  const cells = cal.locator('.cell');
  await settles(() => cells.count(), 42);
  await settles(() => cells.first().getAttribute('data-date'), '2025-02-24');
  await cal.getByRole('button', { name: 'Wednesday 03-05, 2 tasks' }).waitFor();
  assert.equal(await cal.getByRole('button', { name: 'Agent sweep' }).count(), 0);
  await cal.getByRole('group', { name: 'Filter by who made the task' }).getByRole('button', { name: 'Anyone' }).click();
  await cal.getByRole('button', { name: 'Agent sweep' }).waitFor();

  // From the 31st, one month back is the last day of February.
  await cal.getByRole('button', { name: 'Monday 03-31, 1 task' }).click({ position: { x: 60, y: 8 } });
  await cal.getByRole('button', { name: 'Month', exact: true }).click();
  await cal.getByRole('button', { name: 'Previous month' }).click();
  await cal.getByRole('heading', { name: 'February 2025' }).waitFor();
  await cal.getByRole('button', { name: 'Previous month' }).click();
  await cal.getByRole('heading', { name: 'January 2025' }).waitFor();
  await cal.getByText('Nothing dated this month in all projects, made by anyone.').waitFor();
  await cal.getByRole('button', { name: 'Today', exact: true }).click();
  await cal.getByRole('heading', { name: 'March 2025' }).waitFor();

  // The day: 09:00 and 09:15 side by side, each half the column.
  await cal.getByRole('button', { name: 'Wednesday 03-05, 2 tasks' }).click({ position: { x: 60, y: 8 } });
  const blocks = cal.locator('.block');
  await blocks.first().waitFor();
  await settles(() => blocks.locator('.title').allTextContents(), ['Standup', 'Review']);
  const [a, b] = await Promise.all([blocks.nth(0).boundingBox(), blocks.nth(1).boundingBox()]);
  assert.ok(b.x > a.x + a.width - 1 && Math.abs(a.width - b.width) < 1, JSON.stringify([a, b]));
  assert.equal(a.y, b.y - (15 / 60) * 52);

  // A view switch and back keeps the day; a block opens the task over the calendar.
  await view(page, 'Timeline').click();
  await view(page, 'Calendar').click();
  await cal.getByText('Wednesday 03-05', { exact: true }).waitFor();
  await blocks.filter({ hasText: 'Review' }).click();
  await page.getByRole('complementary', { name: 'Task details' }).getByRole('heading', { name: 'Review' }).waitFor();
  await page.keyboard.press('Escape');
  await page.getByRole('complementary', { name: 'Task details' }).waitFor({ state: 'detached' });
  await page.close();
});

test('the timeline: today and tomorrow always show, overdue first, a box ticks', { timeout: 60000 }, async () => {
  await clearStore(env.host);
  await seed([
    { type: 'create_task', project: 'Home', title: 'File taxes', due_date: '2025-03-01' },
    { type: 'create_task', project: 'Home', title: 'Buy bread', due_date: '2025-03-05' },
    { type: 'create_task', project: 'Home', title: 'Someday', due_date: null }
  ]);
  const page = await openDashboardAt(env, AT);
  await view(page, 'Timeline').click();
  const timeline = page.getByRole('region', { name: 'Timeline' });
  const headings = timeline.getByRole('heading', { level: 3 });
  await headings.first().waitFor();
  await settles(async () => (await headings.allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim()), [
    'Overdue 1',
    'Today · WED 03-05 1',
    'Tomorrow · THU 03-06 0',
    'No due date 1'
  ]);
  await timeline.getByText('Nothing due tomorrow.').waitFor();
  await timeline.locator('.late', { hasText: 'Saturday 03-01' }).waitFor();

  const bread = (await env.host.invoke('list_tasks', { projectId: null })).value.find((t) => t.title === 'Buy bread');
  const from = (await env.host.calls()).length;
  await timeline.getByLabel('Toggle Buy bread').check();
  await timeline.getByText('Buy bread').waitFor({ state: 'detached' });
  assert.deepEqual((await env.host.served(from, 'set_task_status')).map((c) => c.args), [{ taskId: bread.id, status: 'done' }]);
  await timeline.getByText('Nothing due today.').waitFor();

  await timeline.getByRole('button', { name: 'File taxes' }).click();
  await page.getByRole('complementary', { name: 'Task details' }).getByRole('heading', { name: 'File taxes' }).waitFor();
  await page.close();
});
