// The account dialog, the System, Sync and Feedback sections and the sharing
// dialog, against the dev host with the account's fake identity and sync
// services: signing in runs the program's real code. Figures the host cannot
// make (microphones, storage, the update feed) are scripted answers.
import assert from 'node:assert/strict';
import { readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { clearStore, useHostAndBrowser } from './devhost.mjs';
import { settingsHelpers } from './settings_helpers.mjs';

const env = useHostAndBrowser({ fakeServices: true });
const { answer, served, openSettings, see, section } = settingsHelpers(env);
const from = async () => (await env.host.calls()).length;

test('signed out: the Sync section has nothing, and no sync log card', { timeout: 60000 }, async () => {
  await answer('list_models', { stt: [], llm: [] });
  const { page, dialog } = await openSettings();
  await section(dialog, 'Sync');
  await see(dialog, 'Nothing needs your attention. Changes from shared projects').waitFor();
  assert.equal(await dialog.getByText('Sync log health').count(), 0);
  await page.close();
});

test('the account dialog signs in with Google and saves the account data', { timeout: 90000 }, async () => {
  const page = await env.browser.context.newPage();
  await page.clock.install({ time: new Date('2026-03-02T23:30:00-05:00') });
  const ready = env.host.waitForLine((line) => line.endsWith('[webview][info] page ready: /'), env.host.lineCount());
  await page.goto(`${env.host.url}/`);
  await ready;
  await page.clock.pauseAt(new Date('2026-03-02T23:31:00-05:00'));
  await page.getByRole('button', { name: 'Sign in or create account' }).click();
  const dialog = page.getByRole('dialog', { name: 'Create your free account' });
  await dialog.waitFor();
  assert.equal(await dialog.locator('.pill').textContent(), 'Not signed in');
  // The clock stands still: a backdrop click this soon does not close it.
  await page.mouse.click(5, 5);
  assert.ok(await dialog.isVisible());

  await dialog.getByRole('button', { name: 'Continue with Google' }).click();
  const signedIn = page.getByRole('dialog', { name: 'Your account' });
  await signedIn.getByText(/^Signed in as .+@.+\. Vantu knows who you are/).waitFor();

  const target = path.join(tmpdir(), `vantu-export-${process.pid}.json`);
  await env.host.fake('dialog', { path: target });
  const start = await from();
  const asked = page.waitForRequest((r) => decodeURIComponent(r.url()).endsWith('/__ipc/plugin:dialog|save'));
  await signedIn.getByRole('button', { name: 'Download my data...' }).click();
  const { options } = JSON.parse((await asked).postData());
  assert.equal(options.defaultPath, 'vantu-export-2026-03-03.json');
  assert.deepEqual(options.filters, [{ name: 'JSON', extensions: ['json'] }]);
  await signedIn.getByText(`KB to ${target}.`, { exact: false }).waitFor();
  const [exported] = await served(start, 'export_account_to');
  assert.equal(exported.args.path, target);
  JSON.parse(readFileSync(target, 'utf8'));
  const kb = Math.max(1, Math.round(statSync(target).size / 1024));
  await signedIn.getByText(`Saved ${kb} KB to ${target}.`).waitFor();

  const opening = await from();
  await signedIn.getByRole('button', { name: 'Open account page' }).click();
  let opened;
  while (!opened) [opened] = await served(opening, 'open_account_page');
  assert.equal(opened.ok, true, JSON.stringify(opened.value));
  assert.equal(await signedIn.getByRole('alert').count(), 0);
  await page.clock.runFor(300);
  await page.mouse.click(5, 5);
  await signedIn.waitFor({ state: 'detached' });
  await page.close();
});

test('System: the microphone, the storage and re-attaching a recovered file', { timeout: 60000 }, async () => {
  await clearStore(env.host);
  await env.host.fake('seed', { actions: [{ type: 'create_task', project: 'Home', title: 'Fix the gate' }] });
  await answer('microphone_permission', { inputs: 1, switched_off: null, endpoints: [], gated: false, status: 'ok' });
  await answer('storage_stats', { bytes: 81920, captures: 1, audio_bytes: 4096, attachments: 2, attachment_bytes: 2048, orphans: 2 });
  const orphan = (id, filename) => ({ id, filename, mime: 'image/png', size: 1024, created_at: '2026-03-01 10:00:00', orphaned_from: 'Old task' });
  await answer('list_orphaned_images', [orphan('a1', 'gate.png'), orphan('a2', 'fence.png')]);
  await answer('adopt_orphaned_image', null);
  const { page, dialog } = await openSettings();
  await section(dialog, 'System');
  await see(dialog, 'Found').waitFor();
  await see(dialog, '1 input device.').waitFor();
  assert.match(await dialog.getByTestId('storage-text').textContent(), /2 attached files \(2 KB\), of which 2 are unclaimed and listed below\.$/);
  await dialog.getByRole('heading', { name: 'Recovered files' }).waitFor();
  const attach = dialog.getByRole('button', { name: 'Attach gate.png to the selected task' });
  assert.equal(await attach.isDisabled(), true);
  await dialog.getByLabel('Task to attach gate.png to').selectOption({ label: 'Home / Fix the gate' });
  const start = await from();
  await attach.click();
  await see(dialog, 'gate.png is attached to "Fix the gate" again.').waitFor();
  const [adopted] = await served(start, 'adopt_orphaned_image');
  assert.equal(adopted.args.id, 'a1');

  await answer('storage_stats', { bytes: 81920, captures: 1, audio_bytes: 4096, attachments: 0, attachment_bytes: 0, orphans: 0 });
  await answer('list_orphaned_images', []);
  await env.host.emit('store-changed', null);
  await dialog.getByTestId('storage-text').getByText(/0 attached files \(0 B\)\.$/).waitFor();
  assert.equal(await dialog.getByRole('heading', { name: 'Recovered files' }).count(), 0);
  for (const c of ['microphone_permission', 'storage_stats', 'list_orphaned_images', 'adopt_orphaned_image']) await answer(c);
  await page.close();
});

test('Sync: one change set aside and one file not sent use the singular texts', { timeout: 60000 }, async () => {
  await answer('list_unapplied_changes', [
    { op_id: 'op1', project_id: 'p', seq: 3, entity: 'task', entity_id: 't', deleted: false, fields: '{"title":"x"}', reason: 'the task is gone', first_seen: '2026-03-01 10:00', attempts: 2 }
  ]);
  await answer('list_stuck_uploads', [{ attachment_id: 'at1', filename: 'gate.png', task_title: 'Fix the gate', attempts: 1, last_error: null }]);
  await answer('retry_unapplied_change', null);
  const { page, dialog } = await openSettings();
  await section(dialog, 'Sync');
  await see(dialog, 'A change from somebody else could not be applied').waitFor();
  await see(dialog, 'A file you attached has not reached the others yet. Your copy is safe').waitFor();
  await see(dialog, 'set title on a task').waitFor();
  const start = await from();
  await dialog.getByRole('button', { name: 'Try applying this change again' }).click();
  await see(dialog, 'That change went through.').waitFor();
  assert.deepEqual((await served(start, 'retry_unapplied_change'))[0].args, { opId: 'op1' });
  for (const c of ['list_unapplied_changes', 'list_stuck_uploads', 'retry_unapplied_change']) await answer(c);
  await page.close();
});

test('Sync: a shared project deleted on this device only is told in one line until its Dismiss', { timeout: 60000 }, async () => {
  const line =
    '"Plans" is shared, so it was deleted on this device only - everyone else, and your other devices, keep it and never hear about the delete.';
  await answer('list_local_deletes', [{ project_id: 'P', name: 'Plans', noticed_at: '2026-03-01 10:00:00' }]);
  await answer('dismiss_local_delete', null);
  const { page, dialog } = await openSettings();
  await section(dialog, 'Sync');
  await dialog.getByText(line, { exact: true }).waitFor();
  assert.equal(await see(dialog, 'Nothing needs your attention.').count(), 0);
  await dialog.screenshot({ path: path.join(tmpdir(), 'vantu-sync-local-delete.png') });
  await answer('list_local_deletes', []);
  const start = await from();
  await dialog.getByRole('button', { name: 'Stop telling me about deleting Plans' }).click();
  await see(dialog, 'Nothing needs your attention.').waitFor();
  assert.equal(await dialog.getByText(line, { exact: true }).count(), 0);
  assert.deepEqual((await served(start, 'dismiss_local_delete'))[0].args, { projectId: 'P' });
  for (const c of ['list_local_deletes', 'dismiss_local_delete']) await answer(c);
  await page.close();
});

test('Updates: the card names the running version, which the sidebar does not repeat', { timeout: 60000 }, async () => {
  // The host's own answer: a build without update settings.
  const { page, dialog } = await openSettings();
  await section(dialog, 'System');
  const card = dialog.locator('[data-card="updates"]');
  await card.getByText('This build cannot check for updates').waitFor();
  const row = card.locator('.row', { hasText: 'Vantu version' });
  await row.locator('.pill', { hasText: '1.0.74' }).waitFor();
  assert.equal(await page.locator('aside.sidebar').getByText('1.0.74').count(), 0);
  await card.screenshot({ path: path.join(tmpdir(), 'vantu-updates-card-version.png') });
  await page.close();
});

// Opens the Updates card from the sidebar's pill with 1.0.75 offered; the card
// has the focus once the panel has loaded and scrolled to it, so nothing moves
// under the test's clicks after that. An install answers `failure`: at once,
// or with `held` only once the test calls `release`.
async function openOfferedUpdate(failure, notes, { held = false } = {}) {
  await answer('update_status', { configured: true, current: '1.0.74', served: '1.0.75', available: '1.0.75', notes });
  const page = await env.browser.context.newPage();
  // The clock belongs to the context: an earlier test may have paused it.
  await page.clock.install();
  await page.clock.resume();
  const install = { page, calls: 0, release: null };
  await page.route('**/__ipc/install_update', async (route) => {
    install.calls += 1;
    if (held) await new Promise((resolve) => (install.release = resolve));
    await route.fulfill({ status: 422, contentType: 'application/json', body: JSON.stringify(failure) });
  });
  const ready = env.host.waitForLine((line) => line.endsWith('[webview][info] page ready: /'), env.host.lineCount());
  await page.goto(`${env.host.url}/`);
  await ready;
  await page.getByRole('button', { name: 'Update to 1.0.75' }).click();
  await page.waitForFunction(() => document.activeElement?.dataset?.card === 'updates');
  install.card = page.getByRole('dialog', { name: 'Settings' }).locator('[data-card="updates"]');
  return install;
}

test('Updates: the pill opens the focused card; a stalled install warns after 45 s', { timeout: 90000 }, async () => {
  const held = await openOfferedUpdate('updates unavailable: the feed went away', 'A\n  b\n\nC', { held: true });
  const { page, card } = held;
  await page.getByRole('dialog', { name: 'Settings' }).getByRole('heading', { name: 'System', level: 1 }).waitFor();
  await card.getByText('Version 1.0.75 is available.').waitFor();
  assert.deepEqual(await card.locator('.notes').allTextContents(), ['A b', 'C']);

  await card.getByRole('button', { name: 'Install and restart' }).click();
  await card.getByRole('button', { name: 'Installing...' }).waitFor();
  await page.clock.runFor(44000);
  assert.equal(await card.getByRole('alert').count(), 0);
  await page.clock.runFor(2000);
  await card.getByRole('alert').getByText(/^This is taking longer than it should\. /).waitFor();
  held.release();
  await card.getByText('updates unavailable: the feed went away').waitFor();
  assert.equal(await card.getByRole('alert').count(), 0);
  await answer('update_status');
  await page.close();
});

test("Updates: the time at the desktop's password prompt is not counted toward the 45 s", { timeout: 90000 }, async () => {
  const held = await openOfferedUpdate('apt-get ended with exit code 1', null, { held: true });
  const { page, card } = held;
  await card.getByText('Version 1.0.75 is available.').waitFor();
  await card.getByRole('button', { name: 'Install and restart' }).click();
  await card.getByRole('button', { name: 'Installing...' }).waitFor();
  // The download took a while, then the back end asks for the right to install.
  await page.clock.runFor(20000);
  await env.host.emit('update-install', { stage: 'asking' });
  const waiting = card.getByRole('status').getByText('Your desktop is asking for your password to install the update.');
  await waiting.waitFor();
  // Two minutes at the prompt: the hint would send the user away too early.
  await page.clock.runFor(120000);
  assert.equal(await card.getByRole('alert').count(), 0);
  await card.screenshot({ path: path.join(tmpdir(), 'vantu-updates-card-asking.png') });
  // Answered: from here on the install itself is what takes time.
  await env.host.emit('update-install', { stage: 'installing' });
  await waiting.waitFor({ state: 'detached' });
  await page.clock.runFor(44000);
  assert.equal(await card.getByRole('alert').count(), 0);
  await page.clock.runFor(2000);
  await card.getByRole('alert').getByText(/^This is taking longer than it should\. /).waitFor();
  held.release();
  await card.getByText('apt-get ended with exit code 1').waitFor();
  assert.equal(await card.getByRole('alert').count(), 0);
  await answer('update_status');
  await page.close();
});

test('Updates: a Debian build installs through the system installer and shows its refusal unchanged', { timeout: 60000 }, async () => {
  // What the back end answers when the desktop's privilege prompt is dismissed
  // (the package installer's own text behind the command's prefix).
  const refusal = "couldn't install the update: the request to install the update was dismissed";
  const install = await openOfferedUpdate(refusal, null);
  const { page, card } = install;
  await card.getByText('Version 1.0.75 is available.').waitFor();
  const asked = page.waitForRequest('**/__ipc/install_update');
  await card.getByRole('button', { name: 'Install and restart' }).click();
  await asked;
  const note = card.locator('.warn-note');
  await note.waitFor();
  assert.equal(await note.textContent(), refusal);
  // The button comes back for another try; nothing else is said.
  assert.ok(await card.getByRole('button', { name: 'Install and restart' }).isEnabled());
  assert.equal(await card.getByRole('alert').count(), 0);
  assert.equal(install.calls, 1);
  await card.screenshot({ path: path.join(tmpdir(), 'vantu-updates-card-deb.png') });
  await answer('update_status');
  await page.close();
});

test('Feedback: checks the title, sends once, follows the receipt and resends the same request', { timeout: 120000 }, async () => {
  await answer('list_models', { stt: [], llm: [] });
  const page = await env.browser.context.newPage();
  await page.clock.install();
  const ready = env.host.waitForLine((line) => line.endsWith('[webview][info] page ready: /'), env.host.lineCount());
  await page.goto(`${env.host.url}/`);
  await ready;
  await page.keyboard.press('Control+Comma');
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await section(dialog, 'Feedback');
  await dialog.getByLabel('Title').fill('a'.repeat(121));
  await dialog.getByLabel('Description').fill('The widget stayed open.');
  await dialog.getByRole('button', { name: 'Send feedback' }).click();
  await see(dialog, 'Keep the title to 120 characters.').waitFor();

  await dialog.getByLabel('Title').fill('Widget stays open');
  let start = await from();
  await dialog.getByRole('button', { name: 'Send feedback' }).click();
  await see(dialog, 'Received · ticket pending').first().waitFor();
  const [sent] = await served(start, 'feedback_submit');
  assert.match(sent.args.payload.request_id, /^[0-9a-f]{32}$/);
  assert.deepEqual(sent.args.payload.client, { platform: 'linux', version: '1.0.74' });
  start = await from();
  for (let i = 0; i < 8; i++) {
    await page.clock.runFor(5000);
    await page.waitForTimeout(100);
  }
  assert.ok((await served(start, 'feedback_get')).length <= 6);

  await dialog.getByRole('button', { name: 'Write another message' }).click();
  await dialog.getByLabel('Title').fill('Second');
  await dialog.getByLabel('Description').fill('Again.');
  await env.host.fake('fail', {
    command: 'feedback_submit',
    error: { message: 'Vantu could not confirm the submission. Check its status or retry the same message.', definitelyRejected: false }
  });
  start = await from();
  await dialog.getByRole('button', { name: 'Send feedback' }).click();
  const retry = dialog.getByRole('button', { name: 'Retry same message' });
  await retry.waitFor();
  assert.equal(await dialog.getByLabel('Title').getAttribute('readonly'), '');
  await retry.click();
  await see(dialog, 'Received · ticket pending').first().waitFor();
  const attempts = await served(start, 'feedback_submit');
  assert.equal(attempts.length, 2);
  assert.equal(attempts[0].args.payload.request_id, attempts[1].args.payload.request_id);
  await page.close();
});

test('Sharing: switching it on, inviting and removing a member', { timeout: 90000 }, async () => {
  await clearStore(env.host);
  await env.host.fake('seed', {
    actions: [
      { type: 'create_task', project: 'Garden', title: 'Buy seeds' },
      { type: 'create_task', project: 'Garden', title: 'Dig beds' }
    ]
  });
  const page = await env.browser.context.newPage();
  const ready = env.host.waitForLine((line) => line.endsWith('[webview][info] page ready: /'), env.host.lineCount());
  await page.goto(`${env.host.url}/`);
  await ready;
  const start = await from();
  await page.locator('.sidebar').getByText('Garden', { exact: true }).click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Sharing...' }).click();
  const layer = page.getByRole('dialog', { name: 'Sharing Garden' });
  await layer.getByText('PRIVATE', { exact: true }).waitFor();
  assert.deepEqual(await served(start, 'list_members'), [], 'a private project has no member list to ask for');
  // The fake service learns of the project only when it syncs: it names the
  // user as the owner here, which is what lets them invite.
  await answer('list_members', { members: [{ user_id: 'u1', email: 'me@example.com', role: 'owner' }], invites: [] });
  await layer.getByRole('button', { name: 'Share this project' }).click();
  await layer.getByText('Sharing is on. 2 tasks queued to send.').first().waitFor();
  await layer.getByText('ONLY YOU', { exact: true }).waitFor();

  await answer('invite_delivery', { delivery: 'bounced', outcome: 'accepted' });
  await layer.getByLabel('Email address to invite').fill('  bo@example.com ');
  const invited = await from();
  await layer.getByRole('button', { name: 'Invite', exact: true }).click();
  await layer.getByText(/^Invitation (emailed to|created for) bo@example\.com\./).first().waitFor();
  const [invite] = await served(invited, 'invite_to_project');
  assert.equal(invite.args.email, '  bo@example.com ');
  assert.equal(invite.args.role, 'editor');
  await layer.getByText('· Bounced - check the address', { exact: false }).waitFor();

  await answer('list_members', {
    members: [
      { user_id: 'u1', email: 'me@example.com', role: 'owner' },
      { user_id: 'u2', email: 'al@example.com', role: 'editor' }
    ],
    invites: []
  });
  await answer('remove_member', { email: 'al@example.com', removed: 'u2', invites_revoked: true });
  await layer.getByRole('button', { name: 'Refresh' }).click();
  await layer.getByRole('button', { name: 'Remove al@example.com' }).click();
  await layer.getByRole('button', { name: 'Confirm removing al@example.com' }).getByText('Really end their access?').waitFor();
  const removing = await from();
  await layer.getByRole('button', { name: 'Confirm removing al@example.com' }).click();
  await layer.getByText(/^al@example\.com is out\./).first().waitFor();
  assert.equal((await served(removing, 'remove_member')).length, 1);
  for (const c of ['invite_delivery', 'list_members', 'remove_member']) await answer(c);
  await page.close();
});

test('Sync: a change too large to send names its task until the details are shortened', { timeout: 90000 }, async () => {
  await clearStore(env.host);
  await env.host.fake('seed', { actions: [{ type: 'create_task', project: 'Field notes', title: 'Survey the north meadow' }] });
  const project = (await env.host.invoke('list_projects')).value.find((p) => p.name === 'Field notes');
  const task = (await env.host.invoke('list_tasks', { projectId: project.id })).value[0];
  const shared = await env.host.invoke('share_project', { projectId: project.id });
  assert.equal(shared.ok, true, JSON.stringify(shared.value));
  const long = await env.host.invoke('set_task_details', { taskId: task.id, details: 'x'.repeat(70000) });
  assert.equal(long.ok, true, JSON.stringify(long.value));

  const { page, dialog } = await openSettings();
  await section(dialog, 'Sync');
  const card = dialog.locator('.card', { has: page.getByRole('heading', { name: 'Changes that cannot reach the others' }) });
  await card.getByText('A change you made in a shared project cannot be sent as it stands').waitFor();
  await card.getByText('"Survey the north meadow"').waitFor();
  await card.getByText("This change is too large to send (fields is 700", { exact: false }).waitFor();
  await card.getByText("Shorten the task's details to send it", { exact: false }).waitFor();
  assert.equal(await see(dialog, 'Nothing needs your attention.').count(), 0);
  if (process.env.VANTU_SCREENSHOT_DIR) await page.screenshot({ path: path.join(process.env.VANTU_SCREENSHOT_DIR, 'sync-unsendable.png') });
  // Still editable, and the notice goes once the task fits.
  const short = await env.host.invoke('set_task_details', { taskId: task.id, details: 'Meadow survey notes.' });
  assert.equal(short.ok, true, JSON.stringify(short.value));
  await card.waitFor({ state: 'detached' });
  await page.close();
});
