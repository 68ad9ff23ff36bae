// The hints of the dashboard against the dev host: the card, its
// destinations into the settings sheet, the callout and the dismissals kept
// in local storage.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { clearStore, openDashboardAt, settles, useHostAndBrowser } from './devhost.mjs';

const env = useHostAndBrowser({ now: new Date('2026-03-02T09:30:00+01:00') });

test('an agent task: the maker hint, its Settings destination, and Got it', { timeout: 60000 }, async () => {
  await clearStore(env.host);
  await env.host.fake('seed', { origin: 'mcp', actions: [{ type: 'create_task', project: 'Ops', title: 'Rotate keys', due_date: '2026-03-02' }] });
  const page = await openDashboardAt(env, '2026-03-02T09:30:00+01:00');
  const hints = page.getByRole('region', { name: 'Hints' });
  await hints.getByText('Keep your own tasks in view').waitFor();

  await hints.getByRole('button', { name: 'Open Default maker filter in Settings' }).click();
  const sheet = page.getByRole('dialog', { name: 'Settings' });
  await sheet.getByRole('heading', { name: 'General', level: 1 }).waitFor();
  const callout = page.getByRole('dialog', { name: 'Keep your own tasks in view' });
  await callout.getByText('Choose the default here, then press Save at the bottom of Settings.', { exact: false }).waitFor();
  const focused = () => page.evaluate(() => document.activeElement?.closest('[data-hint-target]')?.dataset.hintTarget);
  await settles(focused, 'default-maker-filter');
  // With the sheet open the card gives way to the chip.
  await hints.getByText('Keep your own tasks in view').waitFor({ state: 'detached' });
  await hints.getByRole('button', { name: /^Hints/ }).waitFor();
  await callout.getByRole('button', { name: 'Done' }).click();
  await callout.waitFor({ state: 'detached' });
  assert.ok(await sheet.isVisible(), 'Done leaves the sheet open');
  await sheet.getByRole('button', { name: 'Cancel' }).click();

  await hints.getByRole('button', { name: 'Got it' }).click();
  await hints.getByText('Today is a date filter').waitFor();
  await settles(() => page.evaluate(() => localStorage.getItem('vantu.hints.local.seen')), '["maker-filter"]');

  await hints.getByRole('button', { name: 'Show the Today and All tasks choices' }).click();
  const dateCallout = page.getByRole('dialog', { name: 'Today is a date filter' });
  await dateCallout.getByRole('button', { name: 'Done' }).click();
  await dateCallout.waitFor({ state: 'detached' });
  await page.close();
});
