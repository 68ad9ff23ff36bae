// The dashboard's unfinished-capture panel in chromium against the dev host:
// a typed capture that the fake model refuses is kept by the real pipeline,
// and the dashboard offers it at the top of its main area, to retry, copy or
// discard.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { settles, startBrowser, startDevHost, until } from './devhost.mjs';
import { startGateway } from './widget-gateway.mjs';

const env = { host: null, browser: null, gateway: null };
before(async () => {
  env.gateway = await startGateway();
  env.host = await startDevHost({ env: { VANTU_OPENROUTER_URL: env.gateway.url } });
  env.browser = await startBrowser({ permissions: ['clipboard-read', 'clipboard-write'] });
  await env.host.invoke('set_api_key', { key: 'sk-or-test' });
  await env.host.invoke('accept_ai_consent');
});
after(async () => {
  await env.browser?.stop();
  await env.host?.stop();
  await env.gateway?.stop();
});

const refuse = () => env.gateway.script({ status: 400, body: { error: { message: 'The model refused.' } } });
const saved = async () => {
  const answer = await env.host.invoke('list_pending_capture_recoveries');
  return answer.ok && Array.isArray(answer.value) ? answer.value : [];
};

// A capture the model refuses, waited for until the back end has kept it.
async function failedCapture(text) {
  refuse();
  const before = (await saved()).length;
  await env.host.invoke('capture_text', { text });
  return until(async () => {
    const kept = await saved();
    return kept.length > before ? kept : null;
  });
}

async function openDashboard() {
  const page = await env.browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 820 });
  await page.goto(`${env.host.url}/`);
  return page;
}

test('a failed capture is offered at the top of the dashboard: copy its words, then retry it', async () => {
  const kept = await failedCapture('call the plumber about the leak');
  assert.equal(kept.length, 1);
  const page = await openDashboard();
  const panel = page.getByRole('main').getByRole('region', { name: 'Unfinished capture' });
  await panel.getByRole('heading', { name: 'Unfinished capture' }).waitFor();
  await panel.getByText('Your unfinished capture is saved on this computer.').waitFor();
  // The panel opens the main area, above the desk.
  const order = await page.evaluate(() => {
    const main = document.querySelector('main');
    const region = main.querySelector('section[aria-label="Unfinished capture"]');
    const desk = main.querySelector('.desk');
    return region && desk ? region.compareDocumentPosition(desk) & Node.DOCUMENT_POSITION_FOLLOWING : 0;
  });
  assert.ok(order, 'the panel comes before the desk');

  await panel.getByRole('button', { name: 'Copy words' }).click();
  // The note, beside the panel's live region that reads it out.
  await panel.locator('p.note', { hasText: 'Words copied.' }).waitFor();
  await settles(() => page.evaluate(() => navigator.clipboard.readText()), 'call the plumber about the leak');

  env.gateway.script({
    actions: [{ type: 'create_task', title: 'Call the plumber', project: 'Home' }],
    summary: 'Added Call the plumber.'
  });
  await panel.getByRole('button', { name: 'Retry capture' }).click();
  await panel.waitFor({ state: 'detached' });
  assert.deepEqual(await saved(), []);
  const projects = (await env.host.invoke('list_projects')).value;
  const tasks = (await env.host.invoke('list_tasks', { projectId: null })).value;
  assert.ok(projects.some((p) => p.name === 'Home'));
  assert.ok(tasks.some((t) => t.title === 'Call the plumber'));
  await page.close();
});

test('a capture that fails while the dashboard is open appears there and is discarded with two clicks', async () => {
  const page = await openDashboard();
  await page.locator('.desk').waitFor();
  assert.equal(await page.getByRole('region', { name: 'Unfinished capture' }).count(), 0);
  await failedCapture('book the dentist');
  const panel = page.getByRole('main').getByRole('region', { name: 'Unfinished capture' });
  await panel.getByText('Your unfinished capture is saved on this computer.').waitFor();
  await panel.getByRole('button', { name: 'Review words' }).click();
  await settles(() => panel.getByRole('textbox', { name: 'Unfinished capture words' }).inputValue(), 'book the dentist');

  await panel.getByRole('button', { name: 'Discard...' }).click();
  await panel.getByRole('button', { name: 'Discard this capture? Click again' }).click();
  await panel.waitFor({ state: 'detached' });
  assert.deepEqual(await saved(), []);
  await page.close();
});
