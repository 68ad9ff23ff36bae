// The dashboard frame in chromium against the dev host: the daily desk's
// list and filters, the day strip with a repeating task, the sidebar's
// folders, menus and renames, the narrow drawer and the window-wide keys,
// the speak buttons, activity pings and the update pill. Services the host
// does not have are scripted answers.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { settles, useHostAndBrowser } from './devhost.mjs';

// The program's day is the pages' day.
const env = useHostAndBrowser({ now: new Date('2026-03-02T09:30:00+01:00') });
const answer = (command, value) => env.host.answer(command, value);
const served = (from, command) => env.host.served(from, command);
const callCount = async () => (await env.host.calls()).length;

// Opens the dashboard at `at` (browser time) and waits for its first list load.
async function openDashboard({ at = '2026-03-02T09:30:00+01:00', width = 1280, height = 800, install = false } = {}) {
  const page = await env.browser.context.newPage();
  if (install) await page.clock.install({ time: new Date(at) });
  else await page.clock.setFixedTime(new Date(at));
  await page.setViewportSize({ width, height });
  const loaded = page.waitForResponse((r) => r.url().endsWith('/__ipc/list_task_changes'));
  await page.goto(`${env.host.url}/`);
  await loaded;
  return page;
}

// A fresh store for each test: every project (and its tasks) and folder goes.
async function clearStore() {
  for (const p of (await env.host.invoke('list_projects')).value) await env.host.invoke('delete_project', { projectId: p.id });
  for (const f of (await env.host.invoke('list_folders')).value) await env.host.invoke('delete_folder', { folderId: f.id });
}

async function seedCardstock() {
  await clearStore();
  await env.host.fake('seed', {
    origin: 'manual',
    actions: [{ type: 'create_task', project: 'Cardstock', title: 'Fix login', due_date: '2026-03-02' }]
  });
  await env.host.fake('seed', {
    origin: 'mcp',
    actions: [{ type: 'create_task', project: 'Cardstock', title: 'Refactor sync', due_date: '2026-03-02' }]
  });
}

const list = (page) => page.locator('.task-list');
const titles = (page) => list(page).locator('.task-row .title').allTextContents();

test('a fresh desk shows today and my tasks; the filters read in the summary', { timeout: 60000 }, async () => {
  await seedCardstock();
  const page = await openDashboard();
  await page.getByRole('heading', { level: 1, name: 'Today' }).waitFor();
  const maker = page.getByRole('group', { name: 'Filter by who made the task' });
  await settles(() => maker.getByRole('button', { name: 'Me', exact: true }).getAttribute('aria-pressed'), 'true');
  await list(page).getByRole('heading', { name: 'Your tasks 1' }).waitFor();
  await settles(() => titles(page), ['Fix login']);

  await maker.getByRole('button', { name: 'Anyone', exact: true }).click();
  await list(page).getByRole('heading', { name: 'Your tasks 2' }).waitFor();
  await settles(async () => (await titles(page)).sort(), ['Fix login', 'Refactor sync']);

  await page.getByRole('button', { name: 'Filters', exact: true }).click();
  await page.getByLabel('Filter by status').selectOption('open');
  await page.getByLabel('Filter by priority').selectOption('high');
  await page.getByLabel('Search tasks').fill('login');
  await page.getByLabel('Group').selectOption('due');
  await list(page).getByText('Open tasks · high priority · Search active · Grouped by due').waitFor();
  await page.close();
});

test('a weekly repeat counts on its day of the strip and lists there', { timeout: 60000 }, async () => {
  await clearStore();
  await env.host.fake('seed', {
    origin: 'manual',
    actions: [{ type: 'create_task', project: 'Home', title: 'Team sync', due_date: '2025-03-03', repeat: 'weekly:mon' }]
  });
  const [task] = (await env.host.invoke('list_tasks', { projectId: null })).value;
  assert.equal(task.repeat, 'weekly:mon;from=2025-03-03');
  const page = await openDashboard({ at: '2025-03-05T10:00:00+01:00' });
  const monday = page.getByRole('button', { name: 'Monday, March 10, 1 task matches your filters' });
  await monday.waitFor();
  await page.getByRole('button', { name: 'Thursday, March 6, 0 tasks match your filters' }).waitFor();
  await settles(() => titles(page), []);
  await monday.click();
  await list(page).getByText('Team sync').waitFor();
  await settles(() => monday.getAttribute('aria-pressed'), 'true');
  await page.close();
});

test('folders are made, projects moved into them and deleted in two clicks', { timeout: 60000 }, async () => {
  await seedCardstock();
  const page = await openDashboard();
  const sidebar = page.locator('aside.sidebar');
  let from = await callCount();
  await sidebar.getByRole('button', { name: '+ New folder' }).click();
  await sidebar.getByLabel('New folder name').fill('Clients');
  await page.keyboard.press('Enter');
  const folderRow = sidebar.locator('[data-folderhdr]', { hasText: 'Clients' });
  await folderRow.waitFor();
  assert.deepEqual((await served(from, 'create_folder')).map((c) => c.args), [{ name: 'Clients' }]);
  const [folder] = (await env.host.invoke('list_folders')).value;

  const project = sidebar.locator('[data-pid]', { hasText: 'Cardstock' });
  from = await callCount();
  await project.click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Move to "Clients"' }).click();
  await sidebar.locator(`[data-pid][data-fid="${folder.id}"]`, { hasText: 'Cardstock' }).waitFor();
  const projectId = await project.getAttribute('data-pid');
  assert.deepEqual((await served(from, 'set_project_folder')).map((c) => c.args), [{ projectId, folderId: folder.id }]);

  await project.click({ button: 'right' });
  const menu = page.getByRole('menu', { name: 'Cardstock' });
  await menu.getByRole('menuitem', { name: 'Delete project...' }).click();
  const armed = menu.getByRole('menuitem', { name: 'Really delete "Cardstock" and its tasks?' });
  await armed.waitFor();
  assert.deepEqual(await served(from, 'delete_project'), []);
  await armed.click();
  await sidebar.getByRole('status').filter({ hasText: "Deleted 'Cardstock' (2 tasks)" }).waitFor();
  await menu.waitFor({ state: 'detached' });
  assert.deepEqual((await env.host.invoke('list_projects')).value, []);
  await page.close();
});

test("a row's menu opens with its first item focused and the row's tooltip gone until it closes", { timeout: 60000 }, async () => {
  await seedCardstock();
  await env.host.invoke('create_folder', { name: 'Clients' });
  const page = await openDashboard();
  const sidebar = page.locator('aside.sidebar');
  const rows = [
    [sidebar.locator('[data-pid]', { hasText: 'Cardstock' }), 'Cardstock', /^Right-click for options; drag to move\./],
    [sidebar.locator('[data-folderhdr]', { hasText: 'Clients' }), 'Clients', /^Right-click for options$/]
  ];
  for (const [row, name, tip] of rows) {
    assert.match((await row.getAttribute('title')) ?? '', tip);
    await row.hover();
    await row.click({ button: 'right' });
    const rename = page.getByRole('menu', { name }).getByRole('menuitem', { name: 'Rename' });
    await rename.waitFor();
    await settles(() => rename.evaluate((item) => item === document.activeElement), true, 'the first item has the focus');
    await settles(() => row.getAttribute('title'), null);
    if (process.env.VANTU_SCREENSHOT_DIR) await page.screenshot({ path: `${process.env.VANTU_SCREENSHOT_DIR}/menu-${name}.png` });
    await page.keyboard.press('Escape');
    await rename.waitFor({ state: 'detached' });
    await settles(async () => (await row.getAttribute('title')) ?? '', tip);
  }
  await page.close();
});

test('renames: an empty folder name shows the refusal, an empty project name sends nothing', { timeout: 60000 }, async () => {
  await seedCardstock();
  await env.host.invoke('create_folder', { name: 'Clients' });
  const page = await openDashboard();
  const sidebar = page.locator('aside.sidebar');
  await sidebar.locator('[data-folderhdr]', { hasText: 'Clients' }).dblclick();
  await sidebar.getByLabel('Rename folder Clients').fill('');
  await page.keyboard.press('Enter');
  await sidebar.getByText('Folder name cannot be empty').waitFor();
  await page.keyboard.press('Escape');

  const from = await callCount();
  await sidebar.locator('[data-pid]', { hasText: 'Cardstock' }).dblclick();
  await sidebar.getByLabel('Rename project Cardstock').fill('  ');
  await page.keyboard.press('Enter');
  await sidebar.locator('[data-pid]', { hasText: 'Cardstock' }).waitFor();
  assert.deepEqual(await served(from, 'rename_project'), []);
  await page.close();
});

test('a move that would share a project the user does not own is refused', { timeout: 60000 }, async () => {
  await seedCardstock();
  await env.host.invoke('create_folder', { name: 'Shared work' });
  const [folder] = (await env.host.invoke('list_folders')).value;
  const [p] = (await env.host.invoke('list_projects')).value;
  await answer('list_projects', [{ ...p, shared: true, can_edit: true, membership_role: 'editor' }]);
  await answer('folder_shares_on_drop', true);
  try {
    const page = await openDashboard();
    const from = await callCount();
    await page.locator('aside.sidebar [data-pid]', { hasText: 'Cardstock' }).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Move to "Shared work"' }).click();
    await page.getByText("Only the project owner can share it with a folder's members.").waitFor();
    assert.deepEqual((await served(from, 'folder_shares_on_drop')).map((c) => c.args), [{ folderId: folder.id, projectId: p.id }]);
    assert.deepEqual(await served(from, 'set_project_folder'), []);
    await page.close();
  } finally {
    await answer('list_projects');
    await answer('folder_shares_on_drop');
  }
});

test('narrow window: Escape closes the menu first, then the drawer; "s" starts a capture only off the inputs', { timeout: 60000 }, async () => {
  await seedCardstock();
  const info = (await env.host.invoke('app_info')).value;
  await answer('app_info', { ...info, hotkey: '' });
  try {
    const page = await openDashboard({ width: 700 });
    await page.getByRole('button', { name: 'Open project navigation' }).click();
    const sidebar = page.locator('aside.sidebar');
    await sidebar.locator('[data-pid]', { hasText: 'Cardstock' }).click({ button: 'right' });
    const menu = page.getByRole('menu', { name: 'Cardstock' });
    await menu.waitFor();
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    await settles(() => sidebar.getAttribute('inert'), null);
    await settles(() => page.locator('main').getAttribute('inert'), '');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.querySelector('aside.sidebar').hasAttribute('inert'));

    await page.getByRole('button', { name: 'Filters', exact: true }).click();
    let from = await callCount();
    await page.getByLabel('Search tasks').click();
    await page.keyboard.type('s');
    await settles(() => page.getByLabel('Search tasks').inputValue(), 's');
    await page.getByLabel('Search tasks').fill('');
    await list(page).locator('.task-row .title-button').first().focus();
    // Listening before the key: on a loaded machine the answer can come back
    // before a listener set up after the press.
    const started = page.waitForResponse((r) => r.url().endsWith('/__ipc/start_capture_now'));
    await page.keyboard.press('s');
    await started;
    assert.equal((await served(from, 'start_capture_now')).length, 1);
    await page.close();
  } finally {
    await answer('app_info');
  }
});

test('the speak buttons follow the recording and show a failure under both', { timeout: 60000 }, async () => {
  await seedCardstock();
  await answer('speak_now', null);
  try {
    const page = await openDashboard();
    const voice = page.getByRole('region', { name: 'Talk to Vantu' });
    const desk = voice.getByRole('button', { name: 'Speak to Vantu' });
    const from = await callCount();
    const spoke = page.waitForResponse((r) => r.url().endsWith('/__ipc/speak_now'));
    await desk.click();
    await spoke;
    await env.host.emit('widget-state', { state: 'recording', payload: null });
    const busy = voice.getByRole('button', { name: 'Capture in progress' });
    await busy.waitFor();
    await settles(() => busy.isDisabled(), true);
    await env.host.emit('widget-state', { state: 'processing', payload: null });
    await desk.waitFor();
    await settles(() => desk.isEnabled(), true);
    assert.equal((await served(from, 'speak_now')).length, 1);

    await env.host.fake('fail', { command: 'speak_now', error: 'The microphone is busy.' });
    await page.locator('aside.sidebar').getByRole('button', { name: 'Speak to Vantu' }).click();
    await voice.getByRole('alert').filter({ hasText: 'The microphone is busy.' }).waitFor();
    await page.locator('aside.sidebar').getByRole('alert').filter({ hasText: 'The microphone is busy.' }).waitFor();
    await page.close();
  } finally {
    await answer('speak_now');
  }
});

const AT = '2026-03-02T09:30:00+01:00';
test('activity pings once per two seconds, update reads after 30 s hidden; the pill names the new version', { timeout: 60000 }, async () => {
  await clearStore();
  await answer('update_status', { current: '1.0.74', configured: true, available: '1.0.75', notes: null, served: '1.0.75' });
  try {
    const page = await openDashboard({ at: AT, install: true });
    const pill = page.getByRole('button', { name: 'Update to 1.0.75' });
    await pill.waitFor();
    assert.equal(await pill.getAttribute('title'), 'Version 1.0.75 is ready to install');
    assert.equal(await pill.textContent(), ' Update to 1.0.75');

    // From here the page's time moves only when the test says.
    await page.clock.pauseAt(new Date(Date.parse(AT) + 60000));
    let from = await callCount();
    const touched = page.waitForResponse((r) => r.url().endsWith('/__ipc/touched'));
    for (let i = 0; i < 50; i++) {
      await page.mouse.move(100 + i, 200 + (i % 7));
      await page.clock.runFor(30);
    }
    await touched;
    assert.equal((await served(from, 'touched')).length, 1);

    // Hidden for 31 s, then shown: the status is read at once; hidden for 10 s after that: not.
    const visibility = (state) =>
      page.evaluate((s) => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
        document.dispatchEvent(new Event('visibilitychange'));
      }, state);
    from = await callCount();
    await visibility('hidden');
    await page.clock.runFor(31000);
    const read = page.waitForResponse((r) => r.url().endsWith('/__ipc/update_status'));
    await visibility('visible');
    await read;
    assert.equal((await served(from, 'update_status')).length, 1);
    from = await callCount();
    await visibility('hidden');
    await page.clock.runFor(10000);
    await visibility('visible');
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal((await served(from, 'update_status')).length, 0);
    await page.close();
  } finally {
    await answer('update_status');
  }
});
