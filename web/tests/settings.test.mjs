// The settings sheet in the real dashboard against the dev host: opening,
// the load sequence and its stop rule, the hotkey recorder and saving, the
// daily plan, rules, dictionary and recordings, the OpenRouter key and the
// connection cards. Services the host does not have are scripted answers.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { settles, until, useHostAndBrowser } from './devhost.mjs';
import { settingsHelpers } from './settings_helpers.mjs';

const env = useHostAndBrowser();
const LOAD_STEPS_AFTER_DEVICES = [
  'list_models',
  'gh_status',
  'mcp_status',
  'project_aliases',
  'screen_access',
  'microphone_permission',
  'audio_retention_stats',
  'list_dictionary',
  'api_key_status'
];

const { answer, served, openSettings, see, section } = settingsHelpers(env);

test('the recorder takes a combination, Escape only disarms, and Save registers it', { timeout: 60000 }, async () => {
  await answer('list_models', { stt: ['google/gemini-3.1-flash-lite', 'openai/whisper-1'], llm: ['openai/gpt-5-mini'] });
  await answer('feedback_identity', { signed_in: false, uid: null, email: null, configured: false });
  const { page, dialog } = await openSettings();
  await dialog.getByRole('heading', { name: 'General' }).waitFor();
  const field = dialog.locator('#hotkey');
  const record = dialog.getByRole('button', { name: 'Record' });

  await record.click();
  await settles(() => field.inputValue(), 'Press the key combination...');
  await page.keyboard.press('Control+Alt+Space');
  await settles(() => field.inputValue(), 'Ctrl+Alt+Space');
  await record.click();
  await page.keyboard.press('Shift+ArrowUp');
  await settles(() => field.inputValue(), 'Shift+Up');

  await record.click();
  await page.keyboard.press('Escape');
  await settles(() => field.inputValue(), 'Shift+Up');
  assert.ok(await dialog.isVisible(), 'the first Escape only disarms');

  await record.click();
  await page.keyboard.press('Control+Alt+KeyK');
  await settles(() => field.inputValue(), 'Ctrl+Alt+K');
  const from = (await env.host.calls()).length;
  await dialog.getByRole('button', { name: 'Save', exact: true }).click();
  await see(dialog, 'Saved - changes apply immediately.').waitFor();
  const [saved] = await served(from, 'update_settings');
  assert.equal(saved.args.settings.hotkey, 'Ctrl+Alt+K');
  assert.deepEqual((await env.host.fake('shortcut', { take: 'Ctrl+Alt+J' })).registered, ['Ctrl+Alt+K']);

  // A combination another program holds: the back end's sentence, and the old one stays.
  await record.click();
  await page.keyboard.press('Control+Alt+KeyJ');
  await dialog.getByRole('button', { name: 'Save', exact: true }).click();
  await see(dialog, "Could not register 'Ctrl+Alt+J'").waitFor();
  assert.deepEqual((await env.host.fake('shortcut', { take: 'Ctrl+Alt+J' })).registered, ['Ctrl+Alt+K']);

  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await page.close();
});

test('a save settings.json cannot take says so in the footer, and the next that lands says Saved', { timeout: 60000 }, async () => {
  const file = path.join(env.host.dataDir, 'settings.json');
  rmSync(file, { force: true });
  mkdirSync(path.join(file, 'inside'), { recursive: true });
  const { page, dialog } = await openSettings();
  const footer = dialog.locator('footer');
  const save = dialog.getByRole('button', { name: 'Save', exact: true });
  await save.click();
  const unsaved = /^Changes to your settings cannot be saved \(could not replace .+\), so they last only until Vantu quits\.$/;
  const note = footer.getByText(unsaved);
  await note.waitFor();
  assert.match(await note.getAttribute('class'), /\berr-note\b/);
  assert.equal(await footer.getByText('Saved - changes apply immediately.').count(), 0);
  await dialog.getByRole('alert').getByText(unsaved).waitFor();

  rmSync(file, { recursive: true });
  await save.click();
  await footer.getByText('Saved - changes apply immediately.').waitFor();
  assert.equal(await dialog.getByRole('alert').count(), 0);
  await page.close();
});

test('a failed load step stops the sequence; without settings the sheet cannot save', { timeout: 60000 }, async () => {
  await env.host.fake('fail', { command: 'list_input_devices', error: 'The sound system is not running.' });
  const from = (await env.host.calls()).length;
  let { page, dialog } = await openSettings({ lastStep: 'list_input_devices' });
  await see(
    dialog,
      "Some of these settings couldn't be read, so parts of this panel may look empty: The sound system is not running."
    )
    .waitFor();
  for (const command of LOAD_STEPS_AFTER_DEVICES) {
    assert.deepEqual(await served(from, command), [], `${command} ran after the failed step`);
  }
  await page.close();

  // The dashboard's own theme read comes first: the failure is scripted once it is up.
  ({ page, dialog } = await openSettings({
    lastStep: 'get_settings',
    beforeOpening: () => env.host.fake('fail', { command: 'get_settings', error: 'settings.json is locked.' })
  }));
  await see(dialog, "Couldn't load settings: settings.json is locked.").waitFor();
  await settles(() => dialog.getByRole('button', { name: 'Save', exact: true }).isDisabled(), true);
  await page.close();
});

test('daily plan days follow the time, and clearing the time stores none', { timeout: 60000 }, async () => {
  const { page, dialog } = await openSettings();
  await section(dialog, 'Daily plan');
  const time = dialog.getByLabel('Daily plan time');
  await time.fill('08:30');
  const days = dialog.getByRole('group');
  const names = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'];
  for (const name of names) {
    const day = days.getByRole('switch', { name });
    if ((await day.getAttribute('aria-checked')) === 'true') await day.click();
  }
  await settles(() => days.getByRole('switch').count(), 7);
  await see(dialog, 'No days selected, so no plan will be proposed.').waitFor();
  await days.getByRole('switch', { name: 'Monday' }).click();
  await see(dialog, 'A plan is proposed on the days above, at 08:30.').waitFor();

  await time.fill('');
  await days.waitFor({ state: 'detached' });
  await dialog.getByRole('button', { name: 'Save', exact: true }).click();
  await see(dialog, 'Saved - changes apply immediately.').waitFor();
  const stored = await env.host.invoke('get_settings');
  assert.equal(stored.value.daily_plan_time, null);
  await page.close();
});

test('rules on this device: propose, confirm, an equal text, and the length limit', { timeout: 60000 }, async () => {
  const { page, dialog } = await openSettings();
  await section(dialog, 'Rules');
  await see(dialog, 'Saved on this device only. Signed-in accounts have their own rules.').waitFor();
  const draft = dialog.getByRole('textbox', { name: 'New rule' });
  const review = dialog.getByRole('button', { name: 'Review rule' });

  let from = (await env.host.calls()).length;
  await draft.fill('Put errands in the Home project.');
  await review.click();
  await dialog.getByRole('heading', { name: 'Add this rule?' }).waitFor();
  const [proposed] = await served(from, 'rules_mutate');
  assert.equal(proposed.args.mutation.kind, 'propose');
  await dialog.getByRole('button', { name: 'Confirm rule' }).click();
  await see(dialog, 'Rule confirmed.').waitFor();
  await see(dialog, 'On for future captures.').waitFor();

  from = (await env.host.calls()).length;
  await draft.fill('put  errands in the   HOME project.');
  await review.click();
  await see(dialog, 'That rule is already on.').waitFor();
  assert.deepEqual(await served(from, 'rules_mutate'), []);

  await draft.fill('x'.repeat(501));
  await see(dialog, '501/500').waitFor();
  await settles(() => review.isDisabled(), true);
  await page.close();
});

test('dictionary entries and recordings', { timeout: 60000 }, async () => {
  await answer('audio_retention_stats', { bytes: 0, captures: 0 });
  const { page, dialog } = await openSettings();
  await section(dialog, 'Voice');
  await see(dialog, 'Currently 0 B across 0 captures.').waitFor();
  await settles(() => dialog.getByRole('button', { name: 'Delete recordings...' }).count(), 0);

  await dialog.getByRole('button', { name: 'Add', exact: true }).click();
  await see(dialog, 'Term cannot be empty').waitFor();
  const from = (await env.host.calls()).length;
  await dialog.getByPlaceholder('Word or phrase as heard').fill('Growave');
  await dialog.getByRole('button', { name: 'Add', exact: true }).click();
  const entry = dialog.getByTestId('dictionary-entry').filter({ hasText: 'Growave' });
  await entry.waitFor();
  const [upserted] = await served(from, 'upsert_dictionary');
  assert.deepEqual(upserted.args, { heard: 'Growave', written: null });
  assert.equal(await entry.getByText('→').count(), 0);

  await answer('audio_retention_stats', { bytes: 4096, captures: 1 });
  await answer('delete_all_capture_audio', 1);
  await env.host.emit('store-changed', null);
  const remove = dialog.getByRole('button', { name: 'Delete recordings...' });
  await remove.click();
  await dialog.getByRole('button', { name: 'Delete these recordings? (transcripts stay)' }).waitFor();
  assert.deepEqual(await served(from, 'delete_all_capture_audio'), []);
  await answer('audio_retention_stats', { bytes: 0, captures: 0 });
  await dialog.getByRole('button', { name: 'Delete these recordings? (transcripts stay)' }).click();
  await see(dialog, 'Deleted recordings from 1 capture').waitFor();
  await page.close();
  await answer('audio_retention_stats');
  await answer('delete_all_capture_audio');
});

test('the OpenRouter key: saved trimmed, then removed, and the model selects follow it', { timeout: 60000 }, async () => {
  const { page, dialog } = await openSettings();
  await section(dialog, 'OpenRouter key');
  const pill = dialog.getByTestId('key-pill');
  await settles(() => pill.textContent(), 'Not set');
  const from = (await env.host.calls()).length;
  await dialog.getByLabel('OpenRouter key').fill('  sk-or-v1-test  ');
  await dialog.getByRole('button', { name: 'Save key' }).click();
  await see(dialog, 'Saved to the system keyring. Voice works from now, no restart.').waitFor();
  await settles(() => pill.textContent(), 'Set');
  const [set] = await served(from, 'set_api_key');
  assert.deepEqual(set.args, { key: 'sk-or-v1-test' });

  await section(dialog, 'AI');
  await dialog.getByRole('heading', { name: 'Organizer model' }).waitFor();
  await section(dialog, 'Voice');
  await dialog.locator('#stt').waitFor();

  await section(dialog, 'OpenRouter key');
  await dialog.getByRole('button', { name: 'Remove' }).click();
  await pill.filter({ hasText: 'Not set' }).waitFor();
  await section(dialog, 'AI');
  assert.equal(await dialog.getByRole('heading', { name: 'Organizer model' }).count(), 0);
  await page.close();
});

test('connections: keys, a day with a repeated title, the two-step install, the masked Slack token', { timeout: 60000 }, async () => {
  await answer('mcp_mint_key', 'vk_live_0123456789');
  await answer('mcp_revoke_keys', null);
  await answer('gcal_status', { configured: true, connected: true });
  await answer('calendar_events_on', [
    { id: 'e1', title: 'Standup', start: '09:00' },
    { id: 'e2', title: ' standup ', start: '09:30' },
    { id: 'e3', title: 'Lunch', start: null }
  ]);
  await answer('slack_status', { connected: false, team: null, oauth: false });
  await answer('mcp_status', {
    binary: '/opt/vantu/vantu_mcp',
    targets: [{ id: 'claude-code', label: 'Claude Code', format: 'json', path: '~/.claude.json', present: true, installed: false }]
  });
  await answer('mcp_install_into', 'Installed into ~/.claude.json');
  const { page, dialog } = await openSettings();
  await section(dialog, 'Connections');

  await dialog.getByRole('button', { name: 'Create a key' }).click();
  await settles(() => dialog.locator('#mcp').inputValue(), 'vk_live_0123456789');
  await see(dialog, 'Copy this now. Vantu cannot show it again').waitFor();
  await dialog.getByRole('button', { name: 'Cancel all keys' }).click();
  await see(dialog, 'Every key on this account has been cancelled.').waitFor();
  await dialog.locator('#mcp').waitFor({ state: 'detached' });

  await dialog.getByRole('button', { name: 'Show that day' }).click();
  const rows = dialog.getByTestId('calendar-event');
  await rows.first().waitFor();
  await settles(() => rows.evaluateAll((list) => list.map((li) => li.classList.contains('repeat'))), [true, true, false]);
  await settles(() => dialog.getByTestId('repeat-note').textContent(), /^1 title appears more than once on this day - marked below\. /);

  const from = (await env.host.calls()).length;
  await dialog.getByRole('button', { name: 'Install', exact: true }).click();
  await dialog.getByRole('button', { name: 'Install both' }).waitFor();
  await dialog.getByTestId('claude-armed').waitFor();
  assert.deepEqual(await served(from, 'mcp_install_into'), []);
  await dialog.getByRole('button', { name: 'Install both' }).click();
  await see(dialog, 'Installed into ~/.claude.json').waitFor();
  const [installed] = await served(from, 'mcp_install_into');
  assert.deepEqual(installed.args, { harness: 'claude-code' });

  const token = dialog.getByLabel('Slack bot token');
  assert.equal(await token.getAttribute('type'), 'password');
  assert.equal(await token.getAttribute('autocomplete'), 'off');
  assert.equal(await token.getAttribute('spellcheck'), 'false');
  await page.close();
});

test('a Slack token that cannot be checked: the field empties, the error stays, Connect stays for another try', { timeout: 60000 }, async () => {
  // The host's Slack address is a closed port: the real check fails to connect.
  await answer('slack_status', { connected: false, team: null, oauth: false });
  const { page, dialog } = await openSettings();
  await section(dialog, 'Connections');
  const token = dialog.getByLabel('Slack bot token');
  await token.fill('xoxb-1-2-abc');
  const from = (await env.host.calls()).length;
  await dialog.getByRole('button', { name: 'Connect', exact: true }).click();
  const error = dialog.getByTestId('slack-error');
  await error.waitFor();
  assert.match(await error.textContent(), /^slack request: /);
  // The status read after the failure has run and left the error in view.
  await until(async () => (await served(from, 'slack_status')).length === 1);
  const order = (await env.host.calls()).slice(from).map((c) => c.command).filter((c) => c.startsWith('slack_'));
  assert.deepEqual(order, ['slack_connect', 'slack_status']);
  await settles(() => token.inputValue(), '');
  await settles(() => dialog.getByRole('button', { name: 'Connect', exact: true }).isEnabled(), true);
  await settles(() => dialog.locator('.app', { hasText: 'Slack' }).locator('.pill').first().textContent(), 'Not connected');
  await page.waitForTimeout(300);
  assert.match(await error.textContent(), /^slack request: /);
  await page.close();
});

test('a Google Calendar connect or disconnect that fails keeps its reason and its button after the status read', { timeout: 60000 }, async () => {
  const cases = [
    ['gcal_connect', { connected: false, configured: true }, 'Connect Google Calendar', 'Not connected'],
    ['gcal_disconnect', { connected: true, configured: true }, 'Disconnect', 'Connected']
  ];
  for (const [command, status, button, pill] of cases) {
    await answer('gcal_status', status);
    await env.host.fake('fail', { command, error: 'Google did not answer in time.' });
    const { page, dialog } = await openSettings();
    await section(dialog, 'Connections');
    const card = dialog.locator('.app', { hasText: 'Google Calendar' });
    const from = (await env.host.calls()).length;
    await card.getByRole('button', { name: button, exact: true }).click();
    await until(async () => (await served(from, 'gcal_status')).length === 1);
    const order = (await env.host.calls()).slice(from).map((c) => c.command).filter((c) => c.startsWith('gcal_'));
    assert.deepEqual(order, [command, 'gcal_status']);
    await page.waitForTimeout(300);
    await settles(() => card.getByTestId('calendar-error').textContent(), 'Google did not answer in time.');
    await settles(() => card.getByRole('button', { name: button, exact: true }).isEnabled(), true);
    await settles(() => card.locator('.pill').first().textContent(), pill);
    await page.close();
  }
  await answer('gcal_status');
});
