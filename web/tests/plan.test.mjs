// The Plan view in chromium against the dev host: the real plan commands,
// with the model answered by the fake service of widget-gateway.mjs. A back
// end whose plan commands still answer "Not available yet" skips them.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { clearStore, openDashboardAt, settles, startBrowser, startDevHost, until } from './devhost.mjs';
import { startGateway } from './widget-gateway.mjs';

const AT = '2025-03-05T08:00:00+01:00';

const env = { host: null, browser: null, gateway: null, planReady: false };
before(async () => {
  env.gateway = await startGateway();
  env.host = await startDevHost({ now: new Date(AT), env: { VANTU_OPENROUTER_URL: env.gateway.url } });
  env.browser = await startBrowser();
  await env.host.invoke('set_api_key', { key: 'sk-or-test' });
  await env.host.invoke('accept_ai_consent');
  const probe = await env.host.invoke('plan_messages');
  env.planReady = probe.ok || !/^Not available yet/.test(String(probe.value));
});
const NOT_READY = 'the plan commands are not in this back end yet';
after(async () => {
  await env.browser?.stop();
  await env.host?.stop();
  await env.gateway?.stop();
});

const callCount = async () => (await env.host.calls()).length;
const served = (from, command) => env.host.served(from, command);
const args = async (from, command) => (await served(from, command)).map((c) => c.args);
const tasks = async () => (await env.host.invoke('list_tasks', { projectId: null })).value;

async function openPlan() {
  const page = await openDashboardAt(env, AT);
  await page.getByRole('navigation', { name: 'Workspace views' }).getByRole('button', { name: 'Plan', exact: true }).click();
  return page;
}
const composer = (page) => page.getByRole('textbox', { name: 'Message' });
const goButton = (page) => page.locator('.composer button');
const goLabel = (page) => goButton(page).getAttribute('aria-label');

test('the opening, a reply whose schedule lines link to tasks, agent tasks, the note, and "Start again"', { timeout: 60000 }, async (t) => {
  if (!env.planReady) return t.skip(NOT_READY);
  await clearStore(env.host);
  await env.host.invoke('plan_clear');
  await env.host.fake('seed', { actions: [{ type: 'create_task', project: 'Work', title: 'Fix flaky login test' }] });
  await env.host.fake('seed', { origin: 'mcp', actions: [{ type: 'create_task', project: 'Work', title: 'Review the quarterly roadmap' }] });
  const all = await tasks();
  const fix = all.find((t) => t.title === 'Fix flaky login test');
  const review = all.find((t) => t.title === 'Review the quarterly roadmap');

  const page = await openPlan();
  await page.getByRole('heading', { name: "What's on today?" }).waitFor();
  const openers = ['What should I work on first?', "What's overdue or due today?", "Move anything I didn't finish to tomorrow"];
  for (const text of openers) await page.getByRole('button', { name: text }).waitFor();
  await settles(() => goLabel(page), 'Speak to plan');
  let from = await callCount();
  await page.getByRole('button', { name: openers[0] }).click();
  await settles(() => composer(page).inputValue(), openers[0]);
  assert.equal(await composer(page).evaluate((el) => el === document.activeElement), true);
  await settles(() => goLabel(page), 'Send');
  assert.deepEqual(await served(from, 'plan_send'), []);

  env.gateway.script({
    reply: "Here's your morning:\n\n- 09:00-09:45 · Fix flaky login test (30 min assumed)\n- 10:00-10:30 · Review the quarterly roadmap document draft\n- 11:00-11:30 · Lunch walk",
    summary: 'Moved 2 tasks',
    actions: [
      { type: 'update_task', task_id: fix.id, due_date: '2025-03-06' },
      { type: 'update_task', task_id: review.id, due_date: '2025-03-06' }
    ]
  });
  await composer(page).fill('Plan my morning');
  from = await callCount();
  await composer(page).press('Enter');
  const fixLink = page.getByRole('link', { name: 'Fix flaky login test (30 min assumed)' });
  await fixLink.waitFor();
  assert.equal(await fixLink.getAttribute('href'), `#task-${fix.id}`);
  const reviewLink = page.getByRole('link', { name: 'Review the quarterly roadmap document draft' });
  await settles(() => reviewLink.getAttribute('href'), `#task-${review.id}`);
  await page.getByText('Lunch walk').waitFor();
  assert.equal(await page.getByRole('link', { name: 'Lunch walk' }).count(), 0);
  await page.locator('.foot .summary', { hasText: 'Moved 2 tasks · 2 changes' }).waitFor();
  assert.deepEqual(await args(from, 'plan_send'), [{ text: 'Plan my morning', includeAgents: false }]);
  await page.getByRole('heading', { name: 'Plan for the day' }).waitFor();
  await page.getByText('2 messages today').waitFor();

  // The agent-made task's link is tagged; the model was not shown it.
  await reviewLink.locator('xpath=following-sibling::span[@class="agent-tag"]').waitFor();
  assert.equal(await fixLink.locator('xpath=following-sibling::span[@class="agent-tag"]').count(), 0);
  const agents = page.getByRole('button', { name: 'Show 1 agent task left out' });
  await agents.waitFor();

  from = await callCount();
  await fixLink.click();
  await until(async () => (await args(from, 'get_task')).some((a) => a.taskId === fix.id));
  assert.equal(page.url().includes('#task-'), false);
  const details = page.getByRole('complementary', { name: 'Task details' });
  await details.getByText('Fix flaky login test').first().waitFor();
  await details.getByRole('button', { name: 'Close details' }).click();

  env.gateway.script({ reply: 'Added the review after lunch.', summary: null, actions: [] });
  from = await callCount();
  await agents.click();
  await page.getByText('Added the review after lunch.').waitFor();
  assert.deepEqual(await args(from, 'plan_send'), [{ text: 'Include the agent tasks you left out.', includeAgents: true }]);
  await page.locator('.foot .summary').waitFor({ state: 'detached' });

  from = await callCount();
  await page.getByRole('button', { name: 'Start again' }).click();
  await page.getByRole('heading', { name: 'Plan for the day' }).waitFor({ state: 'detached' });
  await page.getByRole('heading', { name: "What's on today?" }).waitFor();
  assert.equal((await served(from, 'plan_clear')).length, 1);
  await page.close();
});

test('without consent a send shows the notice and keeps the draft; agreeing sends it once', { timeout: 60000 }, async (t) => {
  if (!env.planReady) return t.skip(NOT_READY);
  await env.host.invoke('plan_clear');
  await env.host.invoke('set_ai_consent', { on: false });
  env.gateway.script({ reply: 'Start with the login test.', summary: null, actions: [] });
  const page = await openPlan();
  await composer(page).fill('Plan my day');
  let from = await callCount();
  await goButton(page).click();
  await page.getByText('Vantu sends your words to an AI service').waitFor();
  await settles(() => composer(page).inputValue(), 'Plan my day');
  assert.equal(await page.locator('.foot .err-note').count(), 0);
  assert.equal((await served(from, 'plan_send')).length, 1);

  from = await callCount();
  await page.getByRole('button', { name: 'Agree and continue' }).click();
  await page.getByText('Start with the login test.').waitFor();
  assert.equal((await served(from, 'accept_ai_consent')).length, 1);
  assert.deepEqual(await args(from, 'plan_send'), [{ text: 'Plan my day', includeAgents: false }]);
  await page.getByText('Vantu sends your words to an AI service').waitFor({ state: 'detached' });
  await settles(() => composer(page).evaluate((el) => el === document.activeElement), true);

  // "Not now" hands the keyboard back to the composer as well.
  await env.host.invoke('set_ai_consent', { on: false });
  await composer(page).fill('And after lunch?');
  await goButton(page).click();
  await page.getByRole('button', { name: 'Not now' }).click();
  await page.getByText('Vantu sends your words to an AI service').waitFor({ state: 'detached' });
  await settles(() => composer(page).evaluate((el) => el === document.activeElement), true);
  await settles(() => composer(page).inputValue(), 'And after lunch?');
  await env.host.invoke('accept_ai_consent');
  await page.close();
});

// A task opened on the desk stays open over Plan as a drawer at the window's
// right edge; the chat keeps its composer, Send and the user's words out from under it.
test('with the task drawer open the chat and the other views stand left of it', { timeout: 60000 }, async (t) => {
  if (!env.planReady) return t.skip(NOT_READY);
  await clearStore(env.host);
  await env.host.invoke('plan_clear');
  await env.host.fake('seed', { origin: 'manual', actions: [{ type: 'create_task', project: 'Work', title: 'Fix flaky login test', due_date: '2025-03-05' }] });
  env.gateway.script({ reply: 'Start with the login test.', summary: null, actions: [] });
  const said = 'Plan my whole morning around the login test, the roadmap review and a long lunch walk by the river, please';
  for (const width of [1280, 1100, 820]) {
    const page = await openDashboardAt(env, AT, { width, height: 820 });
    try {
      await page.locator('.task-list .task-row .title', { hasText: 'Fix flaky login test' }).click();
      const details = page.getByRole('complementary', { name: 'Task details' });
      await details.getByText('Fix flaky login test').first().waitFor();
      await page.getByRole('navigation', { name: 'Workspace views' }).getByRole('button', { name: 'Plan', exact: true }).click();
      if (width === 1280) {
        await composer(page).fill(said);
        await composer(page).press('Enter');
        await page.getByText('Start with the login test.').waitFor();
      }
      const bubble = page.locator('.bubble.user', { hasText: said });
      await bubble.waitFor();
      await composer(page).fill('And after lunch?');
      await settles(() => goLabel(page), 'Send');
      assert.equal(await details.count(), 1, 'the task stays open');
      // What the user would click at each control's centre and at its right end.
      const hits = (el) => {
        const box = el.getBoundingClientRect();
        const y = box.top + box.height / 2;
        return [box.left + box.width / 2, box.right - 2].map((x) => el.contains(document.elementFromPoint(x, y)));
      };
      for (const [name, control] of [['Send', goButton(page)], ['the composer', composer(page)], ['the user’s message', bubble]]) {
        assert.deepEqual(await control.evaluate(hits), [true, true], `${name} at ${width} px`);
      }
      // The other views it stands over keep out from under it the same way, and so do the hints above them.
      const left = (await details.boundingBox()).x;
      for (const [view, region] of [['Calendar', 'Calendar'], ['Timeline', 'Timeline'], ['Transcripts', 'Transcripts'], ['Plan', 'Plan for the day']]) {
        await page.getByRole('navigation', { name: 'Workspace views' }).getByRole('button', { name: view, exact: true }).click();
        for (const shown of [page.getByRole('region', { name: region }), page.getByRole('region', { name: 'Hints' })]) {
          const box = await shown.boundingBox();
          assert.ok(box.x + box.width <= left, `${view} at ${width} px: ${box.x + box.width} > ${left}`);
        }
      }
    } finally {
      await page.close();
    }
  }
});
