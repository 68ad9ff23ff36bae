// The widget window in chromium against the dev host, each capture through
// the real pipeline: a typed capture is organized by the fake model service
// of widget-gateway.mjs, and the widget follows the states the back end
// announces; the microphone plays a WAV written here.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { settles, startBrowser, startDevHost, until } from './devhost.mjs';
import { toneWav } from './wav.mjs';
import { startGateway } from './widget-gateway.mjs';

const env = { host: null, browser: null, gateway: null, folder: null };
before(async () => {
  env.folder = mkdtempSync(path.join(tmpdir(), 'vantu-widget-'));
  const wav = path.join(env.folder, 'tone.wav');
  writeFileSync(wav, toneWav());
  env.gateway = await startGateway();
  env.host = await startDevHost({ env: { VANTU_OPENROUTER_URL: env.gateway.url } });
  env.browser = await startBrowser();
  await env.host.invoke('set_api_key', { key: 'sk-or-test' });
  await env.host.invoke('accept_ai_consent');
  await env.host.fake('audio', { wav, devices: ['USB mic', 'Built-in'] });
});
after(async () => {
  await env.browser?.stop();
  await env.host?.stop();
  await env.gateway?.stop();
  if (env.folder) rmSync(env.folder, { recursive: true, force: true });
});

const callCount = async () => (await env.host.calls()).length;
const served = (from, command) => env.host.served(from, command);

// The widget page, sized like the window; answers once it listens.
async function openWidget({ resend = true } = {}) {
  const page = await env.browser.context.newPage();
  await page.setViewportSize({ width: 360, height: 64 });
  const from = await callCount();
  if (!resend) await env.host.fake('fail', { command: 'resend_widget_state', error: 'No state yet.' });
  await page.goto(`${env.host.url}/widget`);
  await until(async () => (await served(from, 'resend_widget_state')).length > 0);
  return page;
}

// Gives the page the size the back end last set for the widget window.
async function followWindow(page) {
  const windows = (await (await fetch(`${env.host.url}/__fake/desktop`)).json()).windows;
  const last = windows.filter((c) => c.startsWith('set_size widget ')).at(-1);
  const [width, height] = last.slice('set_size widget '.length).split('x').map(Number);
  await page.setViewportSize({ width, height });
}

const capture = (text) => env.host.invoke('capture_text', { text });
const pill = (page) => page.locator('.pill');

test('before any event the widget shows the bare processing row at 64 px; the pill drags the window, a click on it does not', async () => {
  const from = await callCount();
  const page = await openWidget({ resend: false });
  await pill(page).getByText('...', { exact: true }).waitFor();
  await pill(page).getByText('0:00').waitFor();
  const sizes = await until(async () => (await served(from, 'resize_widget_fit')).map((c) => c.args));
  assert.deepEqual(sizes[0], { height: 64, wide: false });
  const drags = async () =>
    (await (await fetch(`${env.host.url}/__fake/desktop`)).json()).windows.filter((c) => c === 'start_dragging widget')
      .length;
  const before = await drags();
  // A press and release in place, and one that moves after the release: a click.
  await page.mouse.move(150, 32);
  await page.mouse.down();
  await page.mouse.up();
  await page.mouse.move(170, 40);
  // A press that travels with the button held moves the window, once.
  await page.mouse.move(150, 32);
  await page.mouse.down();
  await page.mouse.move(152, 33);
  await page.mouse.move(160, 36);
  await page.mouse.move(170, 40);
  await until(async () => (await drags()) > before);
  await page.mouse.up();
  assert.equal(await drags(), before + 1);
  await page.close();
});

test('one question answered with "1" organizes, then reports the task it added', async () => {
  let release;
  const held = new Promise((resolve) => (release = resolve));
  env.gateway.script(
    { actions: [], clarifications: [{ id: 'c1', question: 'Which project?', options: ['Home', 'Work'] }] },
    async () => {
      await held;
      return { actions: [{ type: 'create_task', project: 'Home', title: 'Buy milk' }], summary: 'Added Buy milk' };
    }
  );
  const page = await openWidget();
  const from = await callCount();
  await capture('buy milk');
  await pill(page).getByText('Which project?').waitFor();
  await pill(page).getByRole('button', { name: 'Home' }).waitFor();
  await page.keyboard.press('1');
  await pill(page).getByText('Organizing...').waitFor();
  // The back end names its questions itself: the answer carries that id.
  const answered = await until(async () => (await served(from, 'answer_clarifications'))[0]);
  assert.deepEqual(answered.args.answers.map((a) => a.answer), ['Home']);
  assert.match(answered.args.answers[0].id, /\S/);
  release();
  await pill(page).getByText('Added: Buy milk - no date, in Home').waitFor();
  const tasks = (await env.host.invoke('list_tasks')).value;
  assert.ok(tasks.some((t) => t.title === 'Buy milk' && t.project_name === 'Home'));
  await page.close();
});

test('three questions wait for every answer; two with reply-now start the spoken answer unless one is chosen', async () => {
  const q = (id, question) => ({ id, question, options: ['Yes', 'No'] });
  env.gateway.script({ actions: [], clarifications: [q('a', 'First?'), q('b', 'Second?'), q('c', 'Third?')] });
  const page = await openWidget();
  let from = await callCount();
  await capture('three things');
  await pill(page).getByText('Third?').waitFor();
  await page.keyboard.press('1');
  const chip = pill(page).getByRole('button', { name: '1 of 3 answered' });
  await chip.waitFor();
  await settles(() => chip.isDisabled(), true);
  await page.keyboard.press('Enter');
  await page.waitForTimeout(300);
  assert.equal((await served(from, 'answer_clarifications')).length, 0);
  await env.host.invoke('cancel_capture');

  for (const choose of [false, true]) {
    env.gateway.script({ actions: [], clarifications: [q('a', 'Now?'), q('b', 'Later?')] });
    from = await callCount();
    await capture('two things');
    await pill(page).getByText('Later?').waitFor();
    const shown = Date.now();
    if (choose) await page.keyboard.press('2');
    await page.waitForTimeout(2000);
    assert.equal((await served(from, 'start_answer_recording')).length, 0);
    await page.waitForTimeout(1200);
    const started = await served(from, 'start_answer_recording');
    assert.equal(started.length, choose ? 0 : 1, `choose ${choose}`);
    assert.ok(Date.now() - shown >= 2500);
    await env.host.invoke('cancel_capture');
  }
  await page.close();
});

test('a capture that deletes asks first; "Delete 2" removes both', async () => {
  await env.host.fake('seed', {
    actions: [
      { type: 'create_folder', name: 'Old' },
      { type: 'create_task', project: 'Errands', title: 'Post letter' }
    ]
  });
  const task = (await env.host.invoke('list_tasks')).value.find((t) => t.title === 'Post letter');
  env.gateway.script({
    actions: [
      { type: 'delete_folder', name: 'Old' },
      { type: 'delete_task', task_id: task.id, title: 'Post letter', project: null },
      { type: 'create_task', project: 'Errands', title: 'Buy stamps' }
    ],
    summary: 'Cleaned up'
  });
  const page = await openWidget();
  const from = await callCount();
  await capture('delete the old folder and the letter task, add buy stamps');
  await pill(page).getByText('This will delete 2 things and make 1 other change.').waitFor();
  await pill(page).getByText('- folder: Old').waitFor();
  await pill(page).getByText('- Post letter').waitFor();
  await pill(page).getByRole('button', { name: 'Keep them' }).waitFor();
  await followWindow(page);
  await pill(page).getByRole('button', { name: 'Delete 2' }).click();
  await until(async () => (await served(from, 'confirm_plan')).length === 1);
  await pill(page).getByText('Cleaned up').waitFor();
  const titles = (await env.host.invoke('list_tasks')).value.map((t) => t.title);
  assert.ok(!titles.includes('Post letter') && titles.includes('Buy stamps'));
  assert.ok(!(await env.host.invoke('list_folders')).value.some((f) => f.name === 'Old'));
  await page.close();
});

test('Escape cancels the recording; repeats and modifiers do nothing; the input source can be switched', async () => {
  const page = await openWidget();
  const record = async () => {
    await env.host.invoke('speak_now');
    await pill(page).getByRole('button', { name: 'Send recording' }).waitFor();
  };
  const cancelsAfter = async (from) => (await env.host.calls()).slice(from).map((c) => c.command).filter((n) => n.startsWith('cancel_'));
  for (const modifier of ['Control', 'Alt']) {
    await record();
    const from = await callCount();
    await page.keyboard.press(`${modifier}+Escape`);
    await page.waitForTimeout(200);
    assert.deepEqual(await cancelsAfter(from), [], modifier);
    await env.host.invoke('cancel_capture');
    await page.locator('main[data-state="hidden"]').waitFor();
  }
  await record();
  let from = await callCount();
  await page.evaluate(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', repeat: true })));
  await page.waitForTimeout(200);
  assert.deepEqual(await cancelsAfter(from), []);
  await page.keyboard.press('Escape');
  await page.locator('main[data-state="hidden"]').waitFor();
  assert.deepEqual(await cancelsAfter(from), ['cancel_capture']);

  await record();
  await pill(page).getByRole('button', { name: 'Choose input source' }).click();
  await pill(page).getByRole('button', { name: 'USB mic' }).click();
  await pill(page).getByRole('button', { name: 'Send recording' }).waitFor();
  from = await callCount();
  await pill(page).getByRole('button', { name: 'Choose input source' }).click();
  await pill(page).getByRole('button', { name: 'USB mic', pressed: true }).waitFor();
  await page.keyboard.press('Escape');
  await pill(page).getByRole('button', { name: 'Send recording' }).waitFor();
  assert.deepEqual(await cancelsAfter(from), []);
  assert.equal((await env.host.invoke('get_settings')).value.input_device, 'USB mic');
  await page.keyboard.press('Escape');
  await page.locator('main[data-state="hidden"]').waitFor();
  await page.close();
});

test('Escape while answering a question by voice cancels only the answer', async () => {
  env.gateway.script({ actions: [], clarifications: [{ id: 'c1', question: 'Which day?', options: ['Today', 'Tomorrow'] }] });
  const page = await openWidget();
  await capture('remind me to call');
  await pill(page).getByText('Which day?').waitFor();
  // Replies are spoken at once by default: the answer recording starts by itself.
  await pill(page).getByRole('button', { name: 'Send recording' }).waitFor();
  await pill(page).getByText('Which day?').waitFor();
  const from = await callCount();
  await page.keyboard.press('Escape');
  await until(async () => (await served(from, 'cancel_answer_recording')).length === 1);
  assert.equal((await served(from, 'cancel_capture')).length, 0);
  await env.host.invoke('cancel_capture');
  await page.close();
});

test('the done card counts down, holds under the pointer and leaves on expiry', async () => {
  env.gateway.script({
    actions: [
      { type: 'create_task', project: 'Home', title: 'Water plants' },
      { type: 'create_task', project: 'Home', title: 'Call mum' }
    ],
    summary: 'Added water plants and call mum to Home'
  });
  const page = await openWidget();
  const from = await callCount();
  await capture('water plants and call mum');
  await pill(page).getByText('Hiding in').waitFor();
  await followWindow(page);
  await page.mouse.move(100, 20);
  await page.waitForTimeout(200);
  const logs = async () => (await served(from, 'log_frontend')).map((c) => c.args.msg);
  await until(async () => (await logs()).includes('widget countdown: held (hover)'));
  await page.mouse.move(500, 500);
  await page.mouse.move(-10, -10);
  await page.evaluate(() => document.querySelector('main').dispatchEvent(new PointerEvent('pointerleave')));
  await until(async () => (await logs()).some((l) => l.startsWith('widget countdown: released (hover)')));
  await until(async () => (await served(from, 'dismiss_widget')).length === 1, 15000);
  assert.ok((await logs()).includes('widget: left - the countdown'));
  await page.close();
});

test('a failing model service ends in the error view; "auth-changed" replaces its text', async () => {
  env.gateway.script({ status: 500 });
  const page = await openWidget();
  await capture('something');
  await page.locator('main[data-state="error"]').waitFor();
  await pill(page).getByRole('button', { name: 'Dismiss error' }).waitFor();
  await env.host.emit('auth-changed', { uid: null });
  await pill(page).getByText("Account changed. Check unfinished captures in Vantu's main window.").waitFor();
  await pill(page).getByRole('region', { name: 'Unfinished capture' }).waitFor({ state: 'detached' });
  await page.close();
});

const answer = (command, value) => env.host.answer(command, value);

// The back end's model failure names no unfinished capture yet, and the
// recovery commands' bodies are not in it: the error with its capture id is
// emitted and the recovery answers are scripted, so this checks the panel's
// wiring, not the saved captures.
test('the error view offers the failed capture; discarding takes two clicks', async () => {
  const page = await openWidget();
  const id = 'cap-1';
  await answer('firebase_status', { signed_in: false, configured: true, uid: null, email: null });
  await answer('list_pending_capture_recoveries', [
    { id, transcript: 'call the plumber', answers: [], error: 'The model service failed.', can_retry: true, durable: true }
  ]);
  await answer('discard_pending_capture', null);
  await env.host.emit('widget-state', { state: 'error', payload: { message: 'The AI service failed.', recovery_id: id } });
  const panel = pill(page).getByRole('region', { name: 'Unfinished capture' });
  await panel.getByText('Your unfinished capture is saved on this computer.').waitFor();
  await followWindow(page);
  const from = await callCount();
  await panel.getByRole('button', { name: 'Discard...' }).click();
  await panel.getByRole('button', { name: 'Discard this capture? Click again' }).waitFor();
  await panel.getByRole('button', { name: 'Keep it' }).waitFor();
  assert.equal((await served(from, 'discard_pending_capture')).length, 0);
  await panel.getByRole('button', { name: 'Discard this capture? Click again' }).click();
  await until(async () => (await served(from, 'discard_pending_capture')).length === 1);
  assert.deepEqual((await served(from, 'discard_pending_capture'))[0].args, { captureId: id });
  // What the back end says after a discard: the list has changed, and is empty.
  await answer('list_pending_capture_recoveries', null);
  await env.host.emit('store-changed', null);
  await panel.waitFor({ state: 'detached' });
  for (const command of ['firebase_status', 'list_pending_capture_recoveries', 'discard_pending_capture']) await answer(command);
  await page.close();
});

test('a recovery panel that cannot subscribe to its events says so instead of offering "Check again"', async () => {
  const page = await openWidget();
  const id = 'cap-2';
  await answer('firebase_status', { signed_in: false, configured: true, uid: null, email: null });
  await answer('list_pending_capture_recoveries', [
    { id, transcript: 'water the ferns', answers: [], error: 'The model service failed.', can_retry: true, durable: true }
  ]);
  // The page's own subscriptions are made; the panel's are refused.
  await page.route(
    (url) => decodeURIComponent(url.href).endsWith('/__ipc/plugin:event|listen'),
    (route) => route.fulfill({ status: 422, contentType: 'application/json', body: JSON.stringify('The event channel is closed.') })
  );
  await env.host.emit('widget-state', { state: 'error', payload: { message: 'The AI service failed.', recovery_id: id } });
  const panel = pill(page).getByRole('region', { name: 'Unfinished capture' });
  await panel.locator('p.err-note', { hasText: 'The event channel is closed.' }).waitFor();
  await panel.getByRole('button', { name: 'Retry capture' }).waitFor();
  await settles(() => panel.getByRole('button', { name: /^Check/ }).count(), 0);
  await followWindow(page);
  if (process.env.VANTU_SCREENSHOT_DIR) await page.screenshot({ path: `${process.env.VANTU_SCREENSHOT_DIR}/recovery-unsubscribed.png` });
  for (const command of ['firebase_status', 'list_pending_capture_recoveries']) await answer(command);
  await page.close();
});

// The screen capture cannot be driven through the host, so the crop view is
// reached by its event, and each apply_crop is refused for want of a pending
// capture.
test('the crop view: ArrowRight selects the centre, Enter sends it, "No screenshot" skips', async () => {
  const page = await openWidget();
  await page.setViewportSize({ width: 560, height: 400 });
  await env.host.emit('widget-state', { state: 'crop', payload: { preview: '' } });
  const area = page.getByRole('application');
  await area.focus();
  await page.keyboard.press('ArrowRight');
  let from = await callCount();
  await page.keyboard.press('Enter');
  await until(async () => (await served(from, 'apply_crop')).length === 1);
  assert.deepEqual((await served(from, 'apply_crop'))[0].args, { mode: 'selection', x: 0.25, y: 0.25, w: 0.5, h: 0.5 });
  // The refusal's error view must land before the next crop state, or it
  // would replace that state on a slow machine.
  await pill(page).getByText("Couldn't use that screenshot: ").waitFor();
  await env.host.emit('widget-state', { state: 'crop', payload: { preview: '' } });
  from = await callCount();
  await pill(page).getByRole('button', { name: 'No screenshot' }).click();
  await until(async () => (await served(from, 'apply_crop')).length === 1);
  assert.deepEqual((await served(from, 'apply_crop'))[0].args, { mode: 'skip', x: null, y: null, w: null, h: null });
  await page.close();
});

test('a proposed rule is confirmed from the widget and becomes active', async () => {
  env.gateway.script({
    actions: [],
    rule_proposals: [{ instruction: 'Put groceries in Home', intent: 'create' }],
    summary: 'I can remember that'
  });
  const page = await openWidget();
  await capture('from now on put groceries in Home');
  await pill(page).getByText('Add this rule?').waitFor();
  await followWindow(page);
  await pill(page).getByRole('button', { name: 'Confirm rule' }).click();
  await pill(page).getByText('Rule confirmed').waitFor();
  const snapshot = (await env.host.invoke('rules_snapshot', { owner: 'local' })).value;
  assert.ok(snapshot.rules.some((r) => r.instruction === 'Put groceries in Home' && r.state === 'active'));
  await page.close();
});

// "OK" on the voice notice pressed from the keyboard takes the focused chip
// away with the notice; the countdown that follows must run, not stay held,
// whether it starts when the reading ends or, the reading over, on the key.
test('the voice notice dismissed from the keyboard lets the done card count down and leave', { timeout: 90000 }, async () => {
  const wav = `data:audio/wav;base64,${toneWav(0.3).toString('base64')}`;
  await env.host.answer('speak_stream', wav);
  await env.host.answer('take_voice_notice', true);
  try {
    for (const afterReading of [false, true]) {
      const page = await openWidget();
      const from = await callCount();
      await env.host.emit('widget-state', { state: 'done', payload: { summary: 'Added it', speak: true } });
      const ok = pill(page).getByRole('button', { name: 'OK', exact: true });
      await ok.waitFor();
      const logs = async () => (await served(from, 'log_frontend')).map((c) => c.args.msg);
      await until(async () => (await logs()).some((l) => l.startsWith('tts: first audio')));
      for (let i = 0; i < 8 && !(await ok.evaluate((b) => b === document.activeElement)); i++) await page.keyboard.press('Tab');
      assert.ok(await ok.evaluate((b) => b.matches(':focus-visible')), 'the chip shows keyboard focus');
      if (afterReading) await pill(page).getByText('SPEAKING').waitFor({ state: 'detached' });
      await page.keyboard.press('Enter');
      await ok.waitFor({ state: 'detached' });
      await until(async () => (await served(from, 'dismiss_widget')).length === 1, 15000);
      const said = await logs();
      assert.ok(said.includes('widget: left - the countdown'), said.join('\n'));
      assert.ok(!said.some((l) => l.startsWith('widget countdown: start') && l.endsWith('(held)')), said.join('\n'));
      await page.close();
    }
  } finally {
    await env.host.answer('speak_stream');
    await env.host.answer('take_voice_notice');
  }
});
