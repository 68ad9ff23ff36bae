// The task detail in chromium against the dev host: the edit form and the
// commands it sends, a retitle of a voice-made task teaching a spelling
// (a real capture through the fake model service), the repeat offer, the
// status button, images with the lightbox, comments and links.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { clearStore, openDashboardAt, settles, startBrowser, startDevHost, until } from './devhost.mjs';
import { toneWav } from './wav.mjs';
import { startGateway } from './widget-gateway.mjs';
import { bandsPng } from './images.mjs';

// Wednesday 2025-03-05, 08:00 in the pages' zone, for the pages and the program.
const AT = '2025-03-05T08:00:00+01:00';

const env = { host: null, browser: null, gateway: null, folder: null, png: null };
before(async () => {
  env.folder = mkdtempSync(path.join(tmpdir(), 'vantu-detail-'));
  const wav = path.join(env.folder, 'tone.wav');
  writeFileSync(wav, toneWav());
  env.png = path.join(env.folder, 'whiteboard.png');
  writeFileSync(env.png, bandsPng());
  env.gateway = await startGateway();
  env.host = await startDevHost({ now: new Date(AT), env: { VANTU_OPENROUTER_URL: env.gateway.url } });
  env.browser = await startBrowser();
  await env.host.invoke('set_api_key', { key: 'sk-or-test' });
  await env.host.invoke('accept_ai_consent');
  await env.host.fake('audio', { wav, devices: ['Built-in'] });
});
after(async () => {
  await env.browser?.stop();
  await env.host?.stop();
  await env.gateway?.stop();
  if (env.folder) rmSync(env.folder, { recursive: true, force: true });
});

const callCount = async () => (await env.host.calls()).length;
const args = async (from, command) => (await env.host.served(from, command)).map((c) => c.args);
// The commands served since `from` among those the edit form may send.
const FORM_COMMANDS = ['rename_task', 'move_task', 'set_task_status', 'set_task_priority', 'set_task_due', 'set_task_reminder', 'set_task_estimate', 'set_task_details', 'record_task_title_correction'];
const formCalls = async (from) => (await env.host.calls()).slice(from).filter((c) => FORM_COMMANDS.includes(c.command)).map((c) => [c.command, c.args]);

const seed = (actions, origin = 'manual') => env.host.fake('seed', { origin, actions });
const taskNamed = async (title) => (await env.host.invoke('list_tasks', { projectId: null })).value.find((t) => t.title === title);
const detail = (page) => page.getByRole('complementary', { name: 'Task details' });
const term = (page, label) => detail(page).locator('dt', { hasText: label }).locator('+ dd');

// Opens the dashboard and a task's detail from its card in the list.
async function openTask(title, page = null) {
  page ??= await openDashboardAt(env, AT);
  await page.getByRole('button', { name: 'All tasks', exact: true }).click();
  await page.locator('.task-list .task-row .title', { hasText: title }).first().click();
  await detail(page).getByRole('heading', { level: 2, name: title.trim() }).waitFor();
  return page;
}

async function saveForm(page) {
  await detail(page).getByRole('button', { name: 'Save' }).click();
}

test('the edit form sends only what differs, in order, and refuses a bad estimate', { timeout: 60000 }, async () => {
  await clearStore(env.host);
  await seed([{ type: 'create_task', project: 'Home', title: 'Call Ana', due_date: '2025-03-05', due_time: '10:00', details: 'Ask about Friday' }]);
  const stored = await taskNamed('Call Ana');
  await env.host.answer('get_task', { ...stored, title: '  Call Ana ' });
  const page = await openTask('Call Ana');
  const form = detail(page).locator('form');
  // The research row is what the hints point at.
  await detail(page).locator('[data-hint-target="task-research"]').getByRole('button', { name: 'Research this' }).waitFor();

  // Only the blanks around the stored title go: rewritten, nothing learned.
  let from = await callCount();
  await detail(page).getByRole('button', { name: 'Edit Call Ana' }).click();
  await form.getByLabel('Title').fill('Call Ana');
  // The form holds the scripted title now; the read after the save must
  // see the stored one, however soon it comes.
  await env.host.answer('get_task');
  await saveForm(page);
  await form.waitFor({ state: 'detached' });
  assert.deepEqual(await formCalls(from), [['rename_task', { taskId: stored.id, title: 'Call Ana' }]]);

  // An unchanged form sends nothing and goes back to the view.
  from = await callCount();
  await detail(page).getByRole('button', { name: 'Edit Call Ana' }).click();
  await saveForm(page);
  await form.waitFor({ state: 'detached' });
  assert.deepEqual(await formCalls(from), []);

  // A cleared date takes the typed time with it; Enter in a field submits.
  await detail(page).getByRole('button', { name: 'Edit Call Ana' }).click();
  from = await callCount();
  await form.getByLabel('Due date').fill('');
  await settles(() => form.getByLabel('Due time').isDisabled(), true);
  await settles(() => form.getByLabel('Due time').inputValue(), '10:00');
  await form.getByLabel('Title').press('Enter');
  await form.waitFor({ state: 'detached' });
  assert.deepEqual(await formCalls(from), [['set_task_due', { taskId: stored.id, dueDate: null, dueTime: null }]]);
  // The reload after the change hands the panel the task without a date.
  await detail(page).locator('dt', { hasText: 'Due' }).waitFor({ state: 'detached' });

  // 1.5 minutes is refused and sends nothing; 90 goes with the other changes in the fixed order.
  await detail(page).getByRole('button', { name: 'Edit Call Ana' }).click();
  from = await callCount();
  await form.getByLabel('Estimate in minutes').fill('1.5');
  await saveForm(page);
  await form.getByRole('alert').filter({ hasText: 'An estimate is a whole number of minutes, at least 1' }).waitFor();
  assert.deepEqual(await formCalls(from), []);
  await form.getByLabel('Estimate in minutes').fill('90');
  await form.getByLabel('Details').fill('Ask about Friday\n\n');
  await form.getByLabel('Priority').selectOption('high');
  await form.getByLabel('Title').fill('Call Ana back');
  await saveForm(page);
  await form.waitFor({ state: 'detached' });
  await term(page, 'Estimate').filter({ hasText: '1.5h' }).waitFor();
  assert.deepEqual(await formCalls(from), [
    ['rename_task', { taskId: stored.id, title: 'Call Ana back' }],
    ['set_task_priority', { taskId: stored.id, priority: 'high' }],
    ['set_task_estimate', { taskId: stored.id, minutes: 90 }],
    ['record_task_title_correction', { taskId: stored.id, beforeTitle: 'Call Ana', afterTitle: 'Call Ana back', ownerUid: null }]
  ]);
  await page.close();
});

test('retitling a voice-made task signed out teaches the spelling on this device', { timeout: 60000 }, async () => {
  await clearStore(env.host);
  env.gateway.script(async (body) =>
    body.includes('input_audio') ? 'Call Jon Smith' : { actions: [{ type: 'create_task', project: 'Contacts', title: 'Call Jon Smith' }], summary: 'Added Jon Smith' }
  );
  await env.host.invoke('speak_now');
  // The microphone plays its tone for a moment before the capture is sent.
  await new Promise((resolve) => setTimeout(resolve, 400));
  await env.host.invoke('confirm_capture');
  const task = await until(() => taskNamed('Call Jon Smith'), 15000);
  assert.equal(task.origin, 'voice');

  const page = await openTask('Call Jon Smith');
  const from = await callCount();
  await detail(page).getByRole('button', { name: 'Edit Call Jon Smith' }).click();
  await detail(page).getByLabel('Title').fill('Call John Smith');
  await saveForm(page);
  await detail(page).getByRole('heading', { level: 2, name: 'Call John Smith' }).waitFor();
  assert.deepEqual(await args(from, 'record_task_title_correction'), [
    { taskId: task.id, beforeTitle: 'Call Jon Smith', afterTitle: 'Call John Smith', ownerUid: null }
  ]);
  const learned = (await env.host.invoke('list_learned_spellings', { ownerUid: null })).value.spellings;
  assert.ok(learned.some((s) => s.heard === 'Jon' && s.written === 'John'), JSON.stringify(learned));
  await page.close();
});

test('the repeat offer, "Not now" kept across a reload, a reminder choice and "Undo today"', { timeout: 60000 }, async () => {
  await clearStore(env.host);
  await seed([
    { type: 'create_task', project: 'Home', title: 'Water plants every Monday' },
    { type: 'create_task', project: 'Home', title: 'Feed the fish every Monday' },
    { type: 'create_task', project: 'Home', title: 'Stretch', due_date: '2025-03-05', repeat: 'daily' },
    { type: 'create_task', project: 'Home', title: 'Dentist', due_date: '2025-03-06', due_time: '09:00' },
    { type: 'set_reminder', task_title: 'Dentist', offset: '45m' }
  ]);
  const water = await taskNamed('Water plants every Monday');
  const fish = await taskNamed('Feed the fish every Monday');
  const stretch = await taskNamed('Stretch');

  const page = await openTask('Water plants every Monday');
  const offer = detail(page).getByRole('region', { name: 'Make this repeat' });
  await offer.getByText('This says it repeats every Mon.').waitFor();
  let from = await callCount();
  await offer.getByRole('button', { name: 'Make it repeat' }).click();
  await term(page, 'Repeats').filter({ hasText: 'Every Mon' }).waitFor();
  assert.deepEqual(await args(from, 'make_repeating'), [{ taskId: water.id, repeat: 'weekly:mon;from=2025-03-05' }]);
  await offer.waitFor({ state: 'detached' });

  await openTask('Feed the fish every Monday', page);
  await offer.getByRole('button', { name: 'Not now' }).click();
  await offer.waitFor({ state: 'detached' });
  const seen = await page.evaluate(() => JSON.parse(localStorage.getItem('vantu.hints.local.seen')));
  assert.ok(seen.includes(`repeat-offer:${fish.id}`));
  await page.reload();
  await openTask('Feed the fish every Monday', page);
  await detail(page).getByText('Details', { exact: true }).waitFor();
  assert.equal(await offer.count(), 0);

  await openTask('Dentist', page);
  await term(page, 'Reminder').filter({ hasText: '45 minutes before' }).waitFor();
  await detail(page).getByRole('button', { name: 'Edit Dentist' }).click();
  const reminder = detail(page).getByLabel('Reminder');
  await settles(() => reminder.inputValue(), '45m');
  await settles(() => reminder.locator('option:checked').textContent(), '45 minutes before');
  await detail(page).getByRole('button', { name: 'Cancel' }).click();

  await env.host.invoke('set_task_status', { taskId: stretch.id, status: 'done' });
  await openTask('Stretch', page);
  from = await callCount();
  await detail(page).getByRole('button', { name: 'Undo today' }).click();
  await detail(page).waitFor({ state: 'detached' });
  assert.deepEqual(await args(from, 'set_task_status'), [{ taskId: stretch.id, status: 'open' }]);
  await page.close();
});

test('images: adding one from the chooser, the lightbox and Escape, downloading once, and a viewer', { timeout: 60000 }, async () => {
  await clearStore(env.host);
  await seed([{ type: 'create_task', project: 'Home', title: 'Fix the shelf' }]);
  const shelf = await taskNamed('Fix the shelf');
  const page = await openTask('Fix the shelf');
  const images = detail(page).getByRole('region', { name: 'Images' });
  await images.getByRole('button', { name: 'Add images...' }).waitFor();
  assert.equal(await images.getByRole('button', { name: 'Enhance with AI' }).count(), 0);

  await env.host.fake('dialog', { paths: [env.png] });
  let from = await callCount();
  await images.getByRole('button', { name: 'Add images...' }).click();
  const thumb = images.getByRole('img', { name: 'whiteboard.png' });
  await thumb.waitFor();
  assert.deepEqual(await args(from, 'add_task_images'), [{ taskId: shelf.id, paths: [env.png] }]);
  const [attachment] = (await env.host.invoke('list_task_images', { taskId: shelf.id })).value;
  assert.deepEqual(await args(from, 'get_task_image'), [{ id: attachment.id, max: 320 }]);
  await settles(() => thumb.getAttribute('src'), /^data:image\/jpeg;base64,/);
  await images.getByRole('button', { name: 'Enhance with AI' }).waitFor();

  await images.getByRole('button', { name: 'View whiteboard.png' }).click();
  const lightbox = page.getByRole('dialog', { name: 'whiteboard.png' });
  await lightbox.getByRole('img', { name: 'whiteboard.png' }).waitFor();
  await page.keyboard.press('Tab');
  await settles(() => lightbox.evaluate((el) => el.contains(document.activeElement)), true);
  await page.keyboard.press('Escape');
  await lightbox.waitFor({ state: 'detached' });
  assert.ok(await detail(page).isVisible());

  // An image attached elsewhere: two quick presses fetch it once.
  await env.host.answer('list_task_images', [{ ...attachment, id: 'remote-1', filename: 'plan.png', present: false }]);
  await env.host.answer('fetch_task_image', null);
  await page.reload();
  await openTask('Fix the shelf', page);
  const missing = images.getByRole('button', { name: 'Download plan.png, attached by somebody else' });
  await missing.waitFor();
  from = await callCount();
  await missing.evaluate((el) => {
    el.click();
    el.click();
  });
  await until(async () => (await args(from, 'list_task_images')).length > 0);
  assert.deepEqual(await args(from, 'fetch_task_image'), [{ id: 'remote-1' }]);
  await env.host.answer('list_task_images');
  await env.host.answer('fetch_task_image');

  // A viewer sees the tiles but no control that changes them.
  await env.host.answer('get_task', { ...shelf, can_edit: false, membership_role: 'viewer' });
  await page.reload();
  await openTask('Fix the shelf', page);
  await images.getByRole('img', { name: 'whiteboard.png' }).waitFor();
  await detail(page).getByText('View only: Ask the project owner for Editor access to make changes.').waitFor();
  await settles(() => images.getByRole('button', { name: 'Add images...' }).count(), 0);
  await settles(() => images.getByRole('button', { name: 'Remove whiteboard.png' }).count(), 0);
  await env.host.answer('get_task');
  await page.close();
});

test('comments: Enter sends, Shift+Enter breaks the line, agent comments are marked; links open', { timeout: 60000 }, async () => {
  await clearStore(env.host);
  await seed([
    { type: 'create_task', project: 'Cardstock', title: 'Ship release' },
    { type: 'create_task', project: 'Cardstock', title: 'Write notes' },
    { type: 'link_tasks', from_title: 'Write notes', to_title: 'Ship release', kind: 'blocks' }
  ]);
  const ship = await taskNamed('Ship release');
  const notes = await taskNamed('Write notes');
  await env.host.invoke('set_task_status', { taskId: notes.id, status: 'done' });
  const page = await openTask('Ship release');

  const comments = detail(page).getByRole('region', { name: 'Comments' });
  const box = comments.getByLabel('Add a comment');
  const from = await callCount();
  await box.fill('Tag the build');
  await box.press('Shift+Enter');
  await box.pressSequentially('then announce');
  await box.press('Enter');
  const article = comments.locator('article');
  await article.getByText('then announce').waitFor();
  assert.deepEqual(await args(from, 'add_comment'), [{ taskId: ship.id, body: 'Tag the build\nthen announce' }]);
  await settles(() => article.locator('.author').textContent(), 'You');
  await settles(() => box.inputValue(), '');
  await article.getByRole('button', { name: 'Delete this comment' }).waitFor();

  const [stored] = (await env.host.invoke('list_comments', { taskId: ship.id })).value;
  await env.host.answer('list_comments', [{ ...stored, id: 'c-agent', body: 'Checked the changelog', origin: 'mcp' }]);
  await page.reload();
  await openTask('Ship release', page);
  await comments.locator('.chip', { hasText: 'agent' }).waitFor();
  await settles(() => comments.locator('.chip').getAttribute('title'), 'Written by an agent through the MCP server');
  await env.host.answer('list_comments');

  const links = detail(page).getByRole('region', { name: 'Links' });
  await links.getByText('Blocked by').waitFor();
  const chip = links.getByRole('button', { name: 'Write notes', exact: true });
  await settles(() => chip.evaluate((el) => getComputedStyle(el).textDecorationLine), 'line-through');
  await chip.click();
  await detail(page).getByRole('heading', { level: 2, name: 'Write notes' }).waitFor();
  await page.close();
});
