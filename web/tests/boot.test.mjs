// The real pages in chromium against the dev host: the dashboard boots under
// the served policy, says so through log_frontend, gets app_info's answer,
// and receives an event the back end emits.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { settles, useHostAndBrowser } from './devhost.mjs';

const env = useHostAndBrowser();

test('the dashboard boots, calls the back end and receives an event', { timeout: 30000 }, async () => {
  const page = await env.browser.context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    // A command's refusal is an answer (422), which chromium logs as a failed load.
    if (message.type() === 'error' && !message.text().includes('status of 422')) errors.push(message.text());
  });
  const listened = page.waitForResponse((r) => r.url().endsWith('/__ipc/plugin%3Aevent%7Clisten') && r.ok());

  await page.goto(`${env.host.url}/`);
  await env.host.waitForLine((line) => line.endsWith('[webview][info] page ready: /'));
  await page.locator('aside.sidebar kbd').first().waitFor();
  await settles(() => page.locator('aside.sidebar kbd').allTextContents(), ['Ctrl', 'Alt', 'Space']);
  // The sidebar's footer holds its four items and nothing after them: the
  // speak and type block, the update button (none here), Account, Settings.
  const footer = page.locator('aside.sidebar footer');
  await settles(() => footer.getByRole('button').allInnerTexts(), [
    'Speak to Vantu',
    'Type a task',
    '◯ Sign in or create account',
    'Settings'
  ]);
  assert.equal(await page.locator('aside.sidebar').getByText('1.0.74').count(), 0);
  await settles(() => page.locator('aside.sidebar').innerText(), /\nSettings\s*$/);

  await listened;
  const reloaded = page.waitForResponse((r) => r.url().endsWith('/__ipc/list_projects'));
  await env.host.emit('store-changed', { reason: 'test' });
  await reloaded;
  assert.deepEqual(errors, []);
});

test('the widget route loads the same start-up page', { timeout: 30000 }, async () => {
  const page = await env.browser.context.newPage();
  await page.goto(`${env.host.url}/widget/`);
  await env.host.waitForLine((line) => /\[webview\]\[info\] page ready: \/widget\/?$/.test(line));
});
