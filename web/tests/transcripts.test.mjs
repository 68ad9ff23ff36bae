// The Transcripts and Lists views in chromium against the dev host: captures
// go through the real pipeline, organized by the fake model service of
// widget-gateway.mjs; the microphone plays a WAV written here.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { clearStore, openDashboardAt, settles, startBrowser, startDevHost, until } from './devhost.mjs';
import { toneWav } from './wav.mjs';
import { startGateway } from './widget-gateway.mjs';

const AT = '2025-03-04T10:05:07+01:00';

// Half a second of a 220 Hz tone, 16-bit mono at 16 kHz.
const env = { host: null, browser: null, gateway: null, folder: null };
before(async () => {
  env.folder = mkdtempSync(path.join(tmpdir(), 'vantu-transcripts-'));
  const wav = path.join(env.folder, 'tone.wav');
  writeFileSync(wav, toneWav(0.5));
  env.gateway = await startGateway();
  env.host = await startDevHost({ now: new Date(AT), env: { VANTU_OPENROUTER_URL: env.gateway.url } });
  env.browser = await startBrowser();
  await env.host.invoke('set_api_key', { key: 'sk-or-test' });
  await env.host.invoke('accept_ai_consent');
  await env.host.fake('audio', { wav });
});
after(async () => {
  await env.browser?.stop();
  await env.host?.stop();
  await env.gateway?.stop();
  if (env.folder) rmSync(env.folder, { recursive: true, force: true });
});

const callCount = async () => (await env.host.calls()).length;
const served = (from, command) => env.host.served(from, command);
const args = async (from, command) => (await served(from, command)).map((c) => c.args);
const tasks = async () => (await env.host.invoke('list_tasks', { projectId: null })).value;
const captures = async () => (await env.host.invoke('list_captures', { limit: 200 })).value;

async function openView(name) {
  const page = await openDashboardAt(env, AT);
  await page.getByRole('navigation', { name: 'Workspace views' }).getByRole('button', { name, exact: true }).click();
  return page;
}
const card = (page, transcript) => page.locator('article.card', { has: page.getByText(`“${transcript}”`) });

test('a typed capture: its card, a two-click undo, then the edit that saves only a real change', { timeout: 60000 }, async () => {
  await clearStore(env.host);
  env.gateway.script({ actions: [{ type: 'create_task', project: 'Home', title: 'Buy milk' }], summary: 'Added Buy milk' });
  await env.host.invoke('capture_text', { text: 'Buy milk' });
  await until(async () => (await tasks()).some((t) => t.title === 'Buy milk'));
  const [entry] = await captures();

  const page = await openView('Transcripts');
  await page.getByRole('heading', { name: 'Transcripts', level: 1 }).waitFor();
  const milk = card(page, 'Buy milk');
  await milk.getByText("Created task 'Buy milk' in Home").waitFor();
  const badges = () => milk.locator('.badge').allTextContents();
  await settles(async () => {
    const shown = await badges();
    return ['on this device', 'typed'].filter((b) => !shown.includes(b));
  }, [], 'badges missing');

  const undo = milk.getByRole('button', { name: 'Undo AI actions' });
  let from = await callCount();
  await undo.click();
  await settles(async () => (await undo.textContent()).trim(), 'sure?');
  await settles(() => undo.getAttribute('title'), 'Click again to undo what the AI did');
  assert.deepEqual(await served(from, 'undo_capture'), []);
  await undo.click();
  await milk.getByText('Undone: deleted 1 created task').waitFor();
  assert.deepEqual(await args(from, 'undo_capture'), [{ captureId: entry.id }]);
  assert.ok(!(await tasks()).some((t) => t.title === 'Buy milk'));
  await milk.locator('.badge', { hasText: 'undone' }).waitFor();
  await undo.waitFor({ state: 'detached' });
  await settles(
    () => milk.getByRole('button', { name: 'Re-run AI' }).getAttribute('title'),
    'Re-run the AI on this transcript (applies new decisions)'
  );

  // Blanks added only: the editor closes and nothing goes.
  await milk.getByRole('button', { name: 'Edit transcript' }).click();
  const editor = page.getByRole('textbox', { name: 'Transcript' });
  await settles(() => editor.evaluate((el) => el === document.activeElement), true);
  await editor.fill('  Buy milk  ');
  from = await callCount();
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await editor.waitFor({ state: 'detached' });
  assert.deepEqual(await served(from, 'edit_capture_transcript'), []);

  await milk.getByRole('button', { name: 'Edit transcript' }).click();
  await editor.fill('Buy oat milk');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  const edited = card(page, 'Buy oat milk');
  await edited.locator('.badge', { hasText: 'edited' }).waitFor();
  assert.deepEqual(await args(from, 'edit_capture_transcript'), [{ captureId: entry.id, text: 'Buy oat milk' }]);
  await settles(() => edited.locator('.badge', { hasText: 'edited' }).getAttribute('title'), 'Original: Buy milk');
  await page.close();
});

test('a voice capture: "Save audio file" asks the save dialog, then writes the WAV', { timeout: 60000 }, async () => {
  env.gateway.script('Call the dentist', { actions: [], summary: 'Nothing to file' });
  await env.host.invoke('speak_now');
  await new Promise((resolve) => setTimeout(resolve, 400));
  await env.host.invoke('confirm_capture');
  const entry = await until(async () => (await captures()).find((c) => c.transcript === 'Call the dentist'));
  assert.equal(entry.has_audio, true);

  const page = await openView('Transcripts');
  const dentist = card(page, 'Call the dentist');
  await dentist.waitFor();
  const target = path.join(env.folder, 'saved.wav');
  await env.host.fake('dialog', { path: target });
  const from = await callCount();
  await dentist.getByRole('button', { name: 'Save audio file' }).click();
  await dentist.getByText(/^Saved \d+ KB$/).waitFor();
  // The name is the capture's UTC date and time to the second.
  const stamp = entry.created_at.slice(0, 19).replace(/[T:]/g, '-');
  assert.deepEqual(await args(from, 'plugin:dialog|save'), [
    { options: { defaultPath: `capture-${stamp}.wav`, filters: [{ name: 'WAV audio', extensions: ['wav'] }] } }
  ]);
  assert.deepEqual(await args(from, 'export_capture_audio'), [{ captureId: entry.id, path: target }]);
  assert.ok(existsSync(target));
  const head = readFileSync(target).subarray(0, 12).toString('latin1');
  assert.equal(head.slice(0, 4) + head.slice(8, 12), 'RIFFWAVE');
  await page.close();
});

test('lists: make one, add a line, tick it, promote it into an editable project, delete the list', { timeout: 60000 }, async () => {
  await clearStore(env.host);
  await env.host.fake('seed', { actions: [{ type: 'create_project', name: 'Home' }] });
  // A project shared with this user as a viewer may not take tasks.
  const projects = (await env.host.invoke('list_projects')).value;
  await env.host.answer('list_projects', [
    ...projects,
    { ...projects[0], id: 'p-viewer', name: 'Team', shared: true, membership_role: 'viewer', can_edit: false }
  ]);
  const page = await openView('Lists');
  try {
    await page.getByText('No lists yet.').waitFor();
    let from = await callCount();
    await page.getByRole('button', { name: 'New', exact: true }).click();
    const name = page.getByPlaceholder('Shopping');
    await name.fill('Shopping');
    await name.press('Enter');
    await page.getByRole('heading', { name: 'Shopping', level: 2 }).waitFor();
    assert.deepEqual(await args(from, 'todo_create_list'), [{ name: 'Shopping' }]);
    const [list] = (await env.host.invoke('todo_lists')).value;

    const line = page.getByPlaceholder('Add a line, then Enter');
    await line.fill('milk');
    await line.press('Enter');
    await page.getByText('0 of 1 done').waitFor();
    assert.deepEqual(await args(from, 'todo_add_entry'), [{ listId: list.id, body: 'milk' }]);
    const [entry] = (await env.host.invoke('todo_entries', { listId: list.id })).value;

    from = await callCount();
    await page.getByRole('checkbox', { name: 'milk' }).check();
    await page.getByText('1 of 1 done').waitFor();
    assert.deepEqual(await args(from, 'todo_set_done'), [{ entryId: entry.id, done: true }]);

    await page.getByRole('button', { name: 'Make a task' }).click();
    const lines = page.getByRole('region', { name: 'Lines' });
    assert.equal(await lines.getByRole('button', { name: 'Team' }).count(), 0);
    await lines.getByRole('button', { name: 'Home', exact: true }).click();
    const isTask = page.getByRole('button', { name: 'is a task' });
    await isTask.waitFor();
    assert.deepEqual(await args(from, 'todo_promote_entry'), [{ entryId: entry.id, project: 'Home' }]);
    await settles(() => page.getByRole('checkbox', { name: 'milk' }).isDisabled(), true);
    const task = (await tasks()).find((t) => t.title === 'milk');
    from = await callCount();
    await isTask.click();
    await until(async () => (await args(from, 'get_task')).some((a) => a.taskId === task.id));
    const details = page.getByRole('complementary', { name: 'Task details' });
    await details.getByText('milk').first().waitFor();
    await details.getByRole('button', { name: 'Close details' }).click();

    await page.getByRole('button', { name: 'Delete list' }).click();
    await page.getByText('Pick a list, or make one.').waitFor();
  } finally {
    await env.host.answer('list_projects');
    await page.close();
  }
});

test('lists: lines go in one Enter after another, typed without touching the mouse again', { timeout: 60000 }, async () => {
  await clearStore(env.host);
  const list = (await env.host.invoke('todo_create_list', { name: 'Groceries' })).value;
  const page = await openView('Lists');
  try {
    await page.getByRole('heading', { name: 'Groceries', level: 2 }).waitFor();
    const from = await callCount();
    // One click into the field, then only keys, as fast as they come: no
    // key is lost while a line is on its way.
    await page.getByPlaceholder('Add a line, then Enter').click();
    for (const body of ['milk', 'eggs', 'bread']) {
      await page.keyboard.type(body);
      await page.keyboard.press('Enter');
    }
    await page.getByText('0 of 3 done').waitFor();
    assert.deepEqual(await args(from, 'todo_add_entry'), ['milk', 'eggs', 'bread'].map((body) => ({ listId: list, body })));
    await settles(() => page.evaluate(() => document.activeElement?.getAttribute('placeholder')), 'Add a line, then Enter');
  } finally {
    await page.close();
  }
});

// The task detail opened on the desk stays open on Lists as a drawer at the
// window's right edge; the view keeps every control out from under it.
test('with the task drawer open every control of Lists can still be clicked', { timeout: 60000 }, async () => {
  await clearStore(env.host);
  await env.host.fake('seed', { origin: 'manual', actions: [{ type: 'create_task', project: 'Home', title: 'Call plumber', due_date: '2025-03-04' }] });
  const list = (await env.host.invoke('todo_create_list', { name: 'Hardware store' })).value;
  for (const body of ['Wood screws, 4 x 40 mm, a box of two hundred', 'Sandpaper']) {
    await env.host.invoke('todo_add_entry', { listId: list, body });
  }
  for (const width of [1280, 1100, 820]) {
    const page = await openDashboardAt(env, AT, { width, height: 820 });
    try {
      await page.locator('.task-list .task-row .title', { hasText: 'Call plumber' }).click();
      const details = page.getByRole('complementary', { name: 'Task details' });
      await details.getByText('Call plumber').first().waitFor();

      await page.getByRole('navigation', { name: 'Workspace views' }).getByRole('button', { name: 'Lists', exact: true }).click();
      await page.getByRole('button', { name: /^Hardware store/ }).click();
      const lines = page.getByRole('region', { name: 'Lines' });
      await lines.getByText('0 of 2 done').waitFor();
      await settles(() => details.count(), 1, 'the detail stays open');
      const controls = [
        page.getByRole('button', { name: 'New', exact: true }),
        page.getByRole('button', { name: /^Hardware store/ }),
        lines.getByRole('button', { name: 'Delete list' }),
        lines.getByRole('checkbox', { name: 'Sandpaper' }),
        ...(await lines.getByRole('button', { name: 'Make a task' }).all()),
        lines.getByRole('button', { name: 'Remove Wood screws, 4 x 40 mm, a box of two hundred' }),
        lines.getByRole('button', { name: 'Remove Sandpaper' }),
        lines.getByRole('textbox', { name: 'Add a line' })
      ];
      for (const control of controls) {
        // A trial click fails when another element (the drawer) would take it.
        await control.click({ trial: true, timeout: 2000 });
      }
      await lines.getByRole('button', { name: 'Make a task' }).first().click();
      await lines.getByRole('button', { name: 'Home', exact: true }).click({ trial: true, timeout: 2000 });
    } finally {
      await page.close();
    }
  }
});
