// The foundation's behaviour in the real pages: the theme from the settings
// and the system, the error page, the end of a page's subscriptions, and a
// seeded store change reaching the dashboard.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { settles, useHostAndBrowser } from './devhost.mjs';

const env = useHostAndBrowser();

const theme = (page) => page.evaluate(() => document.documentElement.dataset.theme);

// Opens `path` and waits for its "page ready" line and for its subscriptions
// to the events in `listens`, which may still be on their way at that line.
async function open(path, colorScheme, listens = []) {
  const page = await env.browser.context.newPage();
  await page.emulateMedia({ colorScheme });
  const ready = env.host.waitForLine((line) => line.endsWith(`[webview][info] page ready: ${path}`), env.host.lineCount());
  const subscribed = listens.map((event) => listenedTo(page, event));
  await page.goto(`${env.host.url}${path}`);
  await Promise.all([ready, ...subscribed]);
  return page;
}

test('the first call of "/" is get_settings, and the system scheme is followed', { timeout: 30000 }, async () => {
  const page = await open('/', 'dark');
  assert.equal((await env.host.calls())[0]?.command, 'get_settings');
  await settles(() => theme(page), 'dark');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
  await page.close();
});

test('a theme set in the settings holds against the system', { timeout: 30000 }, async (t) => {
  const current = await env.host.invoke('get_settings');
  if (!current.ok) {
    t.skip(`get_settings answers ${JSON.stringify(current.value)}`);
    return;
  }
  const page = await open('/', 'dark', ['settings-changed']);
  const updated = await env.host.invoke('update_settings', { settings: { ...current.value, theme: 'dark' } });
  assert.ok(updated.ok, JSON.stringify(updated.value));
  await env.host.emit('settings-changed', null);
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
  await page.close();
  // The host serves every test of this file: leave the system scheme in charge again.
  const restored = await env.host.invoke('update_settings', { settings: current.value });
  assert.ok(restored.ok, JSON.stringify(restored.value));
});

test('a path the interface does not have shows 404', { timeout: 30000 }, async () => {
  const page = await open('/nowhere', 'light');
  await page.getByRole('heading', { name: '404' }).waitFor();
  await settles(() => theme(page), 'light');
  await page.close();
});

// Resolves with the event id of the page's next listen call for `event`.
const listenedTo = (page, event) =>
  page
    .waitForResponse((r) => r.url().endsWith('/__ipc/plugin%3Aevent%7Clisten') && r.request().postDataJSON()?.event === event)
    .then((r) => r.json());

test('a seeded change reaches the dashboard, and leaving it ends its subscriptions', { timeout: 30000 }, async () => {
  const page = await env.browser.context.newPage();
  const listened = listenedTo(page, 'store-changed');
  await page.goto(`${env.host.url}/`);
  const eventId = await listened;
  const seeded = await env.host.fake('seed', {
    origin: 'manual',
    actions: [{ type: 'create_task', project: 'Home', title: 'Water the plants' }]
  });
  assert.equal(seeded.tasks_created.length, 1);
  await page.locator('aside.sidebar [data-pid]', { hasText: 'Home' }).waitFor();

  // The router leaves the dashboard for the widget page: the dashboard's subscription ends.
  const ended = page.waitForResponse(
    (r) =>
      r.url().endsWith('/__ipc/plugin%3Aevent%7Cunlisten') &&
      r.request().postDataJSON()?.event === 'store-changed' &&
      r.request().postDataJSON()?.eventId === eventId
  );
  await page.evaluate(() => {
    const link = document.createElement('a');
    link.href = '/widget';
    document.body.append(link);
    link.click();
  });
  await page.waitForURL(/\/widget$/);
  await ended;
  await page.close();
});

test('a failing command reaches the page as the sentence it sent', { timeout: 30000 }, async () => {
  await env.host.fake('fail', { command: 'app_info', error: 'The program is busy.' });
  const page = await env.browser.context.newPage();
  const answered = page.waitForResponse((r) => r.url().endsWith('/__ipc/app_info'));
  await page.goto(`${env.host.url}/`);
  const response = await answered;
  assert.equal(response.status(), 422);
  assert.equal(await response.json(), 'The program is busy.');
  await page.getByText("Couldn't load your tasks.").waitFor();
  await page.getByText('The program is busy.').waitFor();
  assert.equal(await page.locator('aside.sidebar kbd').count(), 0);
  await page.close();
});

test('the page icon is a PNG of its own, not the start page', { timeout: 30000 }, async () => {
  const response = await fetch(`${env.host.url}/favicon.png`);
  assert.equal(response.status, 200);
  assert.match(response.headers.get('content-type') ?? '', /^image\/png/);
  const bytes = Buffer.from(await response.arrayBuffer());
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [512, 512]);
  const page = await env.browser.context.newPage();
  await page.goto(`${env.host.url}/`);
  assert.equal(await page.locator('link[rel="icon"]').getAttribute('href'), '/favicon.png');
  await page.close();
});
