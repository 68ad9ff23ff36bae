// Task rows in chromium against the dev host: the meta line, the done box
// with repeating tasks, the task menu with its submenus and inline edits,
// select mode with its bulk actions, and dragging in the sidebar.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { clearStore as clearStoreOf, openDashboardAt, settles, useHostAndBrowser } from './devhost.mjs';

// Wednesday 2025-03-05, 08:00 in the pages' zone, for the pages and the program.
const AT = '2025-03-05T08:00:00+01:00';

const env = useHostAndBrowser({ now: new Date(AT) });
const served = (from, command) => env.host.served(from, command);
const args = async (from, command) => (await served(from, command)).map((c) => c.args);
const callCount = async () => (await env.host.calls()).length;

const openDashboard = (options) => openDashboardAt(env, AT, options);
const clearStore = () => clearStoreOf(env.host);

const seed = (actions, origin = 'manual') => env.host.fake('seed', { origin, actions });
const tasks = async () => (await env.host.invoke('list_tasks', { projectId: null })).value;
const taskNamed = async (title) => (await tasks()).find((t) => t.title === title);
const row = (page, title) => page.locator('.task-list .task-row', { has: page.locator('.title', { hasText: title }) });
// The list shows done tasks too, whatever the settings' default status.
async function showDone(page) {
  await page.getByRole('button', { name: 'Filters', exact: true }).click();
  await page.getByLabel('Filter by status').selectOption('all');
}
const note = (page, text) => page.locator('aside.sidebar').getByRole('status').filter({ hasText: text });

test('the meta line of an agent-made, blocked task with a reminder reads in order', { timeout: 60000 }, async () => {
  await clearStore();
  await seed(
    [
      { type: 'create_task', project: 'Cardstock', title: 'Ship release', due_date: '2025-03-05', due_time: '09:30' },
      { type: 'create_task', project: 'Cardstock', title: 'Write notes', due_date: '2025-03-06' },
      { type: 'link_tasks', from_title: 'Write notes', to_title: 'Ship release', kind: 'blocks' },
      { type: 'set_reminder', task_title: 'Ship release', offset: '15m' }
    ],
    'mcp'
  );
  const page = await openDashboard();
  await page.getByRole('group', { name: 'Filter by who made the task' }).getByRole('button', { name: 'Anyone', exact: true }).click();
  const chips = row(page, 'Ship release').locator('.meta .chip');
  await chips.first().waitFor();
  await settles(async () => (await chips.allTextContents()).slice(0, 4), [
    'agent',
    'blocked',
    'due Wednesday 03-05 09:30',
    'reminder 15 minutes before'
  ]);
  assert.equal(await chips.nth(0).getAttribute('title'), 'Made by an agent through the MCP server');
  assert.equal(await chips.nth(1).getAttribute('title'), 'Blocked by an open task');
  await page.close();
});

test('ticking: a plain task is set done; a weekly one refuses off its day with a hint that goes', { timeout: 60000 }, async () => {
  await clearStore();
  await seed([
    { type: 'create_task', project: 'Cardstock', title: 'Fix login', due_date: '2025-03-05' },
    { type: 'create_task', project: 'Home', title: 'Bins out', due_date: '2025-03-07', repeat: 'weekly:fri' },
    { type: 'create_task', project: 'Home', title: 'Piano lesson', due_date: '2025-03-05', repeat: 'weekly:thu' }
  ]);
  const page = await openDashboard();
  await showDone(page);
  const fix = await taskNamed('Fix login');
  let from = await callCount();
  await page.getByLabel('Toggle Fix login').check();
  await row(page, 'Fix login').and(page.locator('.done')).waitFor();
  assert.deepEqual(await args(from, 'set_task_status'), [{ taskId: fix.id, status: 'done' }]);

  await page.getByRole('button', { name: 'All tasks', exact: true }).click();
  const piano = page.getByLabel('Toggle Piano lesson');
  from = await callCount();
  await piano.click();
  await row(page, 'Piano lesson').getByText('Next due tomorrow').waitFor();
  await settles(() => piano.isChecked(), false);

  await page.getByRole('button', { name: /^Friday, March 7/ }).click();
  const bins = page.getByLabel('Toggle Bins out');
  await page.clock.install({ time: new Date(AT) });
  await bins.click();
  const hint = row(page, 'Bins out').getByText('Tick it Fri.');
  await hint.waitFor();
  await settles(() => bins.isChecked(), false);
  assert.deepEqual(await served(from, 'set_task_status'), []);
  await page.clock.runFor(5001);
  await hint.waitFor({ state: 'detached' });
  await page.close();
});

test('the task menu: its items, Priority › High, Escape in a submenu, and the inline edits', { timeout: 60000 }, async () => {
  await clearStore();
  await seed([
    { type: 'create_task', project: 'Cardstock', title: 'Fix login', due_date: '2025-03-05', due_time: '10:00' },
    { type: 'create_task', project: 'Website', title: 'New banner' }
  ]);
  const page = await openDashboard();
  const fix = await taskNamed('Fix login');
  await row(page, 'Fix login').click({ button: 'right', position: { x: 300, y: 10 } });
  const menu = page.getByRole('menu', { name: 'Fix login' });
  await menu.waitFor();
  assert.deepEqual(
    (await menu.getByRole('menuitem').allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim()),
    ['Rename...', 'Change the due date...', 'Made by an agent', 'Priority Normal ›', 'Move to ›', 'Delete task...']
  );

  let from = await callCount();
  await menu.getByRole('menuitem', { name: /^Priority/ }).hover();
  const priority = page.getByRole('menu', { name: 'Priority' });
  await priority.waitFor();
  assert.equal(await priority.getByRole('menuitemradio', { name: 'Normal', exact: true }).getAttribute('aria-checked'), 'true');
  await menu.getByRole('menuitem', { name: /^Priority/ }).press('ArrowRight');
  await page.keyboard.press('Escape');
  await priority.waitFor({ state: 'detached' });
  assert.ok(await menu.isVisible());
  await menu.getByRole('menuitem', { name: /^Priority/ }).click();
  await priority.getByRole('menuitemradio', { name: 'High' }).click();
  await menu.waitFor({ state: 'detached' });
  assert.deepEqual(await args(from, 'set_task_priority'), [{ taskId: fix.id, priority: 'high' }]);
  await row(page, 'Fix login').getByTitle('high priority').waitFor();

  // Rename with blanks only: nothing goes.
  await row(page, 'Fix login').click({ button: 'right', position: { x: 300, y: 10 } });
  await menu.getByRole('menuitem', { name: 'Rename...' }).click();
  const input = page.getByLabel('Rename Fix login');
  await input.fill('  Fix login  ');
  from = await callCount();
  await input.press('Enter');
  await input.waitFor({ state: 'detached' });
  assert.deepEqual(await served(from, 'rename_task'), []);

  // A new date saves at once, and the editor outlasts the reload that follows,
  // though the task has left today's list and moved to another due group, so
  // the time can be set next. Clearing the date then sends both as null,
  // though a time was set.
  await page.getByRole('button', { name: 'Filters', exact: true }).click();
  await page.getByLabel('Group').selectOption('due');
  await row(page, 'Fix login').click({ button: 'right', position: { x: 300, y: 10 } });
  await menu.getByRole('menuitem', { name: 'Change the due date...' }).click();
  const time = page.getByLabel('Due time for Fix login');
  const date = page.getByLabel('Due date for Fix login');
  await settles(() => time.inputValue(), '10:00');
  // Saves a date, waits for the list's reload after it and for the page to show it on the day strip.
  const thursday = page.getByRole('button', { name: /^Thursday, March 6/ });
  const saveAndReload = async (value, shown) => {
    let saved = false;
    const answered = page.waitForResponse((r) => r.url().endsWith('/__ipc/set_task_due') && (saved = true));
    const reloaded = page.waitForResponse((r) => saved && r.url().endsWith('/__ipc/list_task_changes'));
    await date.fill(value);
    await answered;
    await reloaded;
    await shown.waitFor();
  };
  await saveAndReload('2025-03-06', thursday.locator('.has.on'));
  await page.locator('.task-list .section-label', { hasText: 'Tomorrow' }).waitFor();
  await settles(() => date.inputValue(), '2025-03-06');
  await settles(() => time.isDisabled(), false);
  await settles(() => time.inputValue(), '10:00');
  await saveAndReload('', thursday.locator('.has:not(.on)'));
  assert.deepEqual(await args(from, 'set_task_due'), [
    { taskId: fix.id, dueDate: '2025-03-06', dueTime: '10:00' },
    { taskId: fix.id, dueDate: null, dueTime: null }
  ]);
  await settles(() => time.isDisabled(), true);
  await settles(() => time.getAttribute('title'), 'A time needs a day to count from');
  await page.keyboard.press('Escape');
  await date.waitFor({ state: 'detached' });
  await page.close();
});

test('select mode: a Shift range, "Complete" on open and done, the two-click delete, hidden tasks untouched', { timeout: 60000 }, async () => {
  await clearStore();
  await seed([
    { type: 'create_task', project: 'Cardstock', title: 'Alpha', due_date: '2025-03-05' },
    { type: 'create_task', project: 'Cardstock', title: 'Bravo', due_date: '2025-03-05' },
    { type: 'create_task', project: 'Cardstock', title: 'Charlie', due_date: '2025-03-05' },
    { type: 'create_task', project: 'Cardstock', title: 'Delta', due_date: '2025-03-05' }
  ]);
  await env.host.invoke('set_task_status', { taskId: (await taskNamed('Charlie')).id, status: 'done' });
  const page = await openDashboard();
  await showDone(page);
  await page.getByLabel('Sort').selectOption('title');
  await page.getByRole('button', { name: 'Select', exact: true }).click();
  const bar = page.getByRole('region', { name: 'Selected tasks' });
  await settles(() => bar.getByRole('button', { name: 'Complete' }).isDisabled(), true);

  await page.getByLabel('Select Delta').click();
  await page.getByLabel('Select Bravo').click({ modifiers: ['Shift'] });
  await bar.getByText('3 selected').waitFor();
  await settles(() => page.getByLabel('Select Alpha').isChecked(), false);
  await settles(() => page.getByLabel('Select Charlie').isChecked(), true);

  // Narrowing the search hides Delta: it leaves the count and the action.
  await page.getByLabel('Search tasks').fill('r');
  await bar.getByText('2 selected').waitFor();
  const from = await callCount();
  await bar.getByRole('button', { name: 'Complete' }).click();
  await note(page, 'Completed 2 tasks').waitFor();
  await bar.waitFor({ state: 'detached' });
  const statuses = Object.fromEntries((await tasks()).map((t) => [t.title, t.status]));
  assert.deepEqual(statuses, { Alpha: 'open', Bravo: 'done', Charlie: 'done', Delta: 'open' });
  assert.equal((await served(from, 'set_task_status')).length, 2);

  await page.getByLabel('Search tasks').fill('');
  await page.getByRole('button', { name: 'Select', exact: true }).click();
  await row(page, 'Alpha').click({ position: { x: 300, y: 10 } });
  await row(page, 'Delta').click({ position: { x: 300, y: 10 } });
  await bar.getByRole('button', { name: 'Delete' }).click();
  await bar.getByRole('button', { name: 'Delete 2? Click again' }).click();
  await note(page, 'Deleted 2 tasks').waitFor();
  assert.deepEqual((await tasks()).map((t) => t.title).sort(), ['Bravo', 'Charlie']);
  await page.close();
});

test('bulk "Complete" gives a weekly task off its day the refusal its own box gives', { timeout: 60000 }, async () => {
  await clearStore();
  await seed([
    { type: 'create_task', project: 'Home', title: 'Dishes', due_date: '2025-03-05' },
    { type: 'create_task', project: 'Home', title: 'Piano lesson', due_date: '2025-03-05', repeat: 'weekly:thu' }
  ]);
  const page = await openDashboard();
  await page.getByRole('button', { name: 'All tasks', exact: true }).click();
  await page.getByRole('button', { name: 'Select', exact: true }).click();
  const bar = page.getByRole('region', { name: 'Selected tasks' });
  await bar.getByRole('button', { name: 'All in view' }).click();
  const from = await callCount();
  await bar.getByRole('button', { name: 'Complete' }).click();
  await note(page, 'Completed 1 task; the rest failed: Next due tomorrow').waitFor();
  assert.deepEqual(await args(from, 'set_task_status'), [{ taskId: (await taskNamed('Dishes')).id, status: 'done' }]);
  await page.close();
});

test('dragging: a short press selects, a drag reorders, a shared folder asks first, a task moves by drop', { timeout: 90000 }, async () => {
  await clearStore();
  await seed([
    { type: 'create_task', project: 'Cardstock', title: 'Fix login', due_date: '2025-03-05' },
    { type: 'create_task', project: 'Website', title: 'New banner', due_date: '2025-03-05' }
  ]);
  await env.host.invoke('create_folder', { name: 'Clients' });
  const [folder] = (await env.host.invoke('list_folders')).value;
  const projects = (await env.host.invoke('list_projects')).value;
  const cardstock = projects.find((p) => p.name === 'Cardstock');
  const website = projects.find((p) => p.name === 'Website');
  const page = await openDashboard();
  const sidebar = page.locator('aside.sidebar');
  const projectRow = (name) => sidebar.locator('[data-pid]', { hasText: name });
  const centre = async (locator, dy = 0) => {
    const box = await locator.boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 + dy, box };
  };

  // Within 3 px: a click.
  let from = await callCount();
  let p = await centre(projectRow('Website'));
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.move(p.x + 2, p.y + 2);
  await page.mouse.up();
  await page.waitForFunction(() => document.querySelector('[data-pid][aria-pressed="true"]')?.textContent.includes('Website'));
  assert.deepEqual(await served(from, 'place_project'), []);

  // Onto the upper half of the other root project: before it.
  const order = projects.map((x) => x.name);
  const [first, second] = order[0] === 'Cardstock' ? [cardstock, website] : [website, cardstock];
  from = await callCount();
  p = await centre(projectRow(second.name));
  const target = await centre(projectRow(first.name), -6);
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.move(p.x, p.y - 8, { steps: 3 });
  await page.mouse.move(target.x, target.y, { steps: 4 });
  await sidebar.locator('.drop-before').waitFor();
  await page.locator('.drag-ghost', { hasText: second.name }).waitFor();
  let placed = page.waitForResponse((r) => r.url().endsWith('/__ipc/place_project'));
  await page.mouse.up();
  await placed;
  assert.deepEqual(await args(from, 'place_project'), [{ projectId: second.id, folderId: null, before: first.id }]);
  // The reload has drawn the new order before the next drag measures the rows.
  await page.waitForFunction((id) => document.querySelector('aside [data-pid]')?.getAttribute('data-pid') === id, second.id);

  // Onto a shared folder's row: the question first.
  await env.host.fake('answer', { command: 'folder_shares_on_drop', value: true });
  try {
    from = await callCount();
    p = await centre(projectRow('Cardstock'));
    const into = await centre(sidebar.locator('[data-folderhdr]', { hasText: 'Clients' }));
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await page.mouse.move(into.x, into.y, { steps: 6 });
    await page.mouse.up();
    const dialog = page.getByRole('dialog', { name: 'Share on move' });
    await dialog.getByRole('heading', { name: 'Share "Cardstock"?' }).waitFor();
    assert.deepEqual(await args(from, 'folder_shares_on_drop'), [{ folderId: folder.id, projectId: cardstock.id }]);
    assert.deepEqual(await served(from, 'place_project'), []);
    placed = page.waitForResponse((r) => r.url().endsWith('/__ipc/place_project'));
    // The reload that follows ends before the next step changes the project.
    const reloaded = page.waitForResponse((r) => r.url().endsWith('/__ipc/list_task_changes'));
    await dialog.getByRole('button', { name: 'Move it in and share it' }).click();
    await placed;
    await reloaded;
    assert.deepEqual(await args(from, 'place_project'), [{ projectId: cardstock.id, folderId: folder.id, before: null }]);
  } finally {
    await env.host.fake('answer', { command: 'folder_shares_on_drop' });
  }

  // A task onto "Website".
  await sidebar.getByRole('button', { name: 'All projects', pressed: false }).click();
  await sidebar.getByRole('button', { name: 'All projects', pressed: true }).waitFor();
  const fix = await taskNamed('Fix login');
  from = await callCount();
  p = await centre(row(page, 'Fix login'));
  const web = await centre(projectRow('Website'));
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.move(web.x, web.y, { steps: 8 });
  await projectRow('Website').and(page.locator('.drop-into')).waitFor();
  await page.mouse.up();
  await note(page, `Moved "Fix login" to 'Website'`).waitFor();
  assert.deepEqual(await args(from, 'move_task'), [{ taskId: fix.id, projectId: website.id }]);
  assert.equal(await page.locator('.task-detail, [data-open-task]').count(), 0);
  await page.close();
});

// A row shows two lines of the details. Markdown with lists, headings and
// paragraphs is cut between two lines, never through one.
test('the details preview is cut at a line whatever the markdown holds', { timeout: 60000 }, async () => {
  await clearStore();
  const kinds = {
    'Pack for the trip': '- passport\n- charger\n- socks\n- the green jacket',
    'Plan the garden': '## Beds\nTomatoes by the wall.\n\n1. dig\n2. compost\n3. plant',
    'Read the lease': 'First paragraph about the rent.\n\nSecond paragraph about the deposit.\n\n> a quoted clause'
  };
  await seed(
    Object.entries(kinds).map(([title, details]) => ({ type: 'create_task', project: 'Home', title, details, due_date: '2025-03-05' }))
  );
  const page = await openDashboard();
  for (const title of Object.keys(kinds)) {
    const preview = row(page, title).locator('.details');
    await preview.waitFor();
    const cut = await preview.evaluate((box) => {
      const edge = box.getBoundingClientRect();
      const lines = [];
      const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!node.textContent.trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const r of range.getClientRects()) lines.push({ text: node.textContent, top: r.top, bottom: r.bottom });
      }
      const through = lines.filter((l) => l.top < edge.bottom - 0.5 && l.bottom > edge.bottom + 0.5);
      const shown = lines.filter((l) => l.bottom <= edge.bottom + 0.5);
      return { through, shown: shown.length, height: edge.height };
    });
    assert.deepEqual(cut.through, [], `${title}: a line cut through (box ${cut.height}px)`);
    assert.equal(cut.shown, 2, `${title}: two lines shown`);
  }
  await page.close();
});
