// The search palette in chromium against the dev host: Ctrl+K, the ranking
// and the add row, its keys, and quick add through the AI consent.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { clearStore, openDashboardAt, settles, useHostAndBrowser } from './devhost.mjs';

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
const texts = async (page) => (await options(page).allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim());
// The highlighted row's place among the rows, -1 for none.
const highlightedAt = (page) => options(page).evaluateAll((rows) => rows.findIndex((r) => r.getAttribute('aria-selected') === 'true'));
const frames = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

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
  await settles(
    () => texts(page),
    ['Budget review Cardstock · due 2025-03-06', 'Plan the quarter Cardstock', '+ Add "budget" Sends it to the organizer, like speaking would']
  );

  await input.fill('call');
  await settles(async () => (await texts(page)).map((t) => t.startsWith('+ Add "call"')), [...Array(8).fill(false), true]);
  await settles(() => highlightedAt(page), 0);
  await page.keyboard.press('ArrowUp');
  await settles(() => highlightedAt(page), 8);
  await page.keyboard.press('ArrowDown');
  await settles(() => highlightedAt(page), 0);
  await palette(page).getByText('Enter opens the highlighted row · Escape closes').waitFor();

  // Enter on a match opens it and closes the dialog.
  const opened = page.waitForResponse((r) => r.url().endsWith('/__ipc/get_task'));
  await page.keyboard.press('Enter');
  await opened;
  await palette(page).waitFor({ state: 'detached' });

  // Spaces only: no list, and Enter sends nothing.
  await page.keyboard.press('Control+k');
  await input.fill('   ');
  await palette(page).getByText('Type to search your tasks, or write a new one and press Enter').waitFor();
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
    await palette(page).locator('[role="option"]:disabled', { hasText: 'Add "buy oat milk"' }).waitFor();
    // "Not now" hides the question and gives the keyboard back to the field, inside the dialog.
    await palette(page).getByRole('button', { name: 'Not now' }).click();
    await palette(page).getByText('Vantu sends your words to an AI service').waitFor({ state: 'detached' });
    assert.equal(await input.evaluate((el) => el === document.activeElement), true);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await palette(page).evaluate((el) => el.contains(document.activeElement)), true);
    // The add row clicked is disabled under the question: the keyboard goes to the field, and Escape still reaches the dialog.
    await env.host.fake('fail', { command: 'capture_text', error: 'AI_CONSENT_NEEDED' });
    await palette(page).getByRole('option', { name: /Add "buy oat milk"/ }).click();
    await palette(page).getByText('Vantu sends your words to an AI service').waitFor();
    await settles(() => input.evaluate((el) => el === document.activeElement), true);
    await palette(page).getByRole('button', { name: 'Agree and continue' }).click();
    await palette(page).waitFor({ state: 'detached' });
    const sent = (await env.host.calls()).slice(from).filter((c) => ['capture_text', 'accept_ai_consent'].includes(c.command));
    assert.deepEqual(
      sent.map((c) => [c.command, c.args]),
      [
        ['capture_text', { text: 'buy oat milk' }],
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

// Another program deletes and adds tasks while the palette is open, with the
// pointer resting over the list where the rows move.
test('the highlight stays on the row the user chose across another program’s writes', { timeout: 60000 }, async () => {
  await clearStore(env.host);
  await env.host.fake('seed', {
    origin: 'manual',
    actions: ['Report to the board', 'Write report'].map((title) => ({ type: 'create_task', project: 'Work', title }))
  });
  const byTitle = async (title) => (await env.host.invoke('list_tasks', { projectId: null })).value.find((t) => t.title === title);
  const board = await byTitle('Report to the board');
  const write = await byTitle('Write report');
  const page = await openDashboard();
  await page.keyboard.press('Control+k');
  const input = palette(page).getByLabel('Search tasks, or type a new one');
  await input.fill('report');
  await settles(() => texts(page), ['Report to the board Work', 'Write report Work', '+ Add "report" Sends it to the organizer, like speaking would']);
  // The pointer comes to rest just under the add row, where the next reload draws it.
  const add = await options(page).last().boundingBox();
  await page.mouse.move(add.x + add.width / 2, add.y + add.height + 12);
  await page.keyboard.press('ArrowDown');
  await settles(() => highlightedAt(page), 1);

  await env.host.fake('seed', {
    origin: 'mcp',
    actions: [
      { type: 'delete_task', task_id: board.id, title: board.title },
      { type: 'create_task', project: 'Work', title: 'Report A' },
      { type: 'create_task', project: 'Work', title: 'Report B' }
    ]
  });
  await settles(() => texts(page), ['Report A Work', 'Report B Work', 'Write report Work', '+ Add "report" Sends it to the organizer, like speaking would']);
  // The hover follows layout changes on the next frames.
  await frames(page);
  await settles(() => highlightedAt(page), 2);
  let from = await callCount();
  const opened = page.waitForResponse((r) => r.url().endsWith('/__ipc/get_task'));
  await page.keyboard.press('Enter');
  await opened;
  assert.deepEqual((await served(from, 'get_task')).map((c) => c.args.taskId), [write.id]);
  assert.deepEqual(await served(from, 'capture_text'), []);

  // The chosen task that was the only match goes: no row, and Enter sends nothing.
  await page.keyboard.press('Control+k');
  await input.fill('write');
  await settles(() => texts(page), ['Write report Work', '+ Add "write" Sends it to the organizer, like speaking would']);
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  await settles(() => highlightedAt(page), 0);
  await env.host.fake('seed', { origin: 'mcp', actions: [{ type: 'delete_task', task_id: write.id, title: write.title }] });
  await settles(() => texts(page), ['+ Add "write" Sends it to the organizer, like speaking would']);
  await frames(page);
  await settles(() => highlightedAt(page), -1);
  from = await callCount();
  await page.keyboard.press('Enter');
  await frames(page);
  assert.deepEqual(await served(from, 'capture_text'), []);
  assert.equal(await palette(page).count(), 1);

  // The add row first only because nothing matched yet: a match that arrives takes the Enter.
  await input.fill('memo');
  await settles(() => texts(page), ['+ Add "memo" Sends it to the organizer, like speaking would']);
  const alone = await options(page).last().boundingBox();
  await page.mouse.move(alone.x + alone.width / 2, alone.y + alone.height + 12);
  await env.host.fake('seed', { origin: 'mcp', actions: [{ type: 'create_task', project: 'Work', title: 'Memo to the team' }] });
  await settles(() => texts(page), ['Memo to the team Work', '+ Add "memo" Sends it to the organizer, like speaking would']);
  await frames(page);
  await settles(() => highlightedAt(page), 0);
  from = await callCount();
  const memoOpened = page.waitForResponse((r) => r.url().endsWith('/__ipc/get_task'));
  await page.keyboard.press('Enter');
  await memoOpened;
  assert.deepEqual(await served(from, 'capture_text'), []);
  assert.equal((await served(from, 'get_task')).length, 1);
  await page.close();
});
