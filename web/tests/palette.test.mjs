// The search palette in chromium against the dev host: Ctrl+K, the ranking
// and the add row, its keys, and quick add through the AI consent.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openDashboardAt, useHostAndBrowser } from './devhost.mjs';

// The program's day is the pages' day.
const env = useHostAndBrowser({ now: new Date('2025-03-05T08:00:00+01:00') });
const served = (from, command) => env.host.served(from, command);
const callCount = async () => (await env.host.calls()).length;

async function openDashboard() {
  const page = await openDashboardAt(env, '2025-03-05T08:00:00+01:00');
  await page.getByRole('heading', { name: /^Your tasks/ }).waitFor();
  return page;
}

const palette = (page) => page.getByRole('dialog', { name: 'Search tasks or add one' });
const options = (page) => palette(page).getByRole('option');

test('finding: done titles before open details, eight rows and the add row, the keys', { timeout: 60000 }, async () => {
  const calls = Array.from({ length: 9 }, (_, i) => ({ type: 'create_task', project: 'Phone', title: `Call supplier ${i + 1}` }));
  await env.host.fake('seed', {
    origin: 'manual',
    actions: [
      { type: 'create_task', project: 'Cardstock', title: 'Budget review', due_date: '2025-03-06' },
      { type: 'create_task', project: 'Cardstock', title: 'Plan the quarter', details: 'check the budget first' },
      ...calls
    ]
  });
  const [budget] = (await env.host.invoke('list_tasks', { projectId: null })).value.filter((t) => t.title === 'Budget review');
  await env.host.invoke('set_task_status', { taskId: budget.id, status: 'done' });
  const page = await openDashboard();

  await page.keyboard.press('Control+k');
  const input = palette(page).getByLabel('Search tasks, or type a new one');
  await input.waitFor();
  assert.equal(await input.evaluate((el) => el === document.activeElement), true);
  await palette(page).getByText('Type to search your tasks, or write a new one and press Enter').waitFor();

  await input.fill('budget');
  assert.deepEqual(
    (await options(page).allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim()),
    ['Budget review Cardstock · due 2025-03-06', 'Plan the quarter Cardstock', '+ Add "budget" Sends it to the organizer, like speaking would']
  );

  await input.fill('call');
  assert.equal(await options(page).count(), 9);
  assert.match(await options(page).last().textContent(), /Add "call"/);
  assert.equal(await options(page).first().getAttribute('aria-selected'), 'true');
  await page.keyboard.press('ArrowUp');
  assert.equal(await options(page).last().getAttribute('aria-selected'), 'true');
  await page.keyboard.press('ArrowDown');
  assert.equal(await options(page).first().getAttribute('aria-selected'), 'true');
  await palette(page).getByText('Enter opens the highlighted row · Escape closes').waitFor();

  // Enter on a match opens it and closes the dialog.
  const opened = page.waitForResponse((r) => r.url().endsWith('/__ipc/get_task'));
  await page.keyboard.press('Enter');
  await opened;
  await palette(page).waitFor({ state: 'detached' });

  // Spaces only: no list, and Enter sends nothing.
  await page.keyboard.press('Control+k');
  await input.fill('   ');
  const from = await callCount();
  await page.keyboard.press('Enter');
  assert.equal(await options(page).count(), 0);
  assert.deepEqual(await served(from, 'capture_text'), []);
  await page.keyboard.press('Escape');
  await palette(page).waitFor({ state: 'detached' });
  await page.close();
});

test('quick add asks for the AI consent, then sends the same text once and closes', { timeout: 60000 }, async () => {
  await env.host.fake('fail', { command: 'capture_text', error: 'AI_CONSENT_NEEDED' });
  await env.host.fake('answer', { command: 'capture_text', value: null });
  try {
    const page = await openDashboard();
    await page.getByRole('button', { name: 'Type a task' }).click();
    const input = palette(page).getByLabel('Search tasks, or type a new one');
    await input.fill('  buy oat milk ');
    const from = await callCount();
    await page.keyboard.press('Enter');
    await palette(page).getByText('Vantu sends your words to an AI service').waitFor();
    // This build has no privacy page: the sentence ends without a dangling "Details:".
    assert.equal(
      (await palette(page).locator('.consent p').last().textContent()).trim(),
      'Nothing is sent until you agree. You can withdraw this under Settings > AI.'
    );
    assert.equal(await palette(page).getByRole('option', { name: /Add "buy oat milk"/ }).isDisabled(), true);
    await palette(page).getByRole('button', { name: 'Agree and continue' }).click();
    await palette(page).waitFor({ state: 'detached' });
    const sent = (await env.host.calls()).slice(from).filter((c) => ['capture_text', 'accept_ai_consent'].includes(c.command));
    assert.deepEqual(
      sent.map((c) => [c.command, c.args]),
      [
        ['capture_text', { text: 'buy oat milk' }],
        ['accept_ai_consent', {}],
        ['capture_text', { text: 'buy oat milk' }]
      ]
    );

    // A refusal stays under the list with the query kept.
    await env.host.fake('fail', { command: 'capture_text', error: 'Vantu is still working on your last capture.' });
    await page.keyboard.press('Control+k');
    await input.fill('call mum');
    await page.keyboard.press('Enter');
    await palette(page).getByRole('alert').filter({ hasText: 'Vantu is still working on your last capture.' }).waitFor();
    assert.equal(await input.inputValue(), 'call mum');
    await page.close();
  } finally {
    await env.host.fake('answer', { command: 'capture_text' });
  }
});
