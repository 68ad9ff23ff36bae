import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { windowClock } from '$lib/countdown.js';
import { countdownText } from '$lib/shared.js';
import { subscribeInOrder } from './events.js';
import { elapsedText, stageLabel } from './views.js';
import { createWidget, initialWidgetView } from './widget.js';

// A back end whose answers the test scripts per command; every call is kept.
function fakeBackend() {
  const calls = [];
  const answers = new Map();
  const invoke = vi.fn(async (name, args) => {
    calls.push({ name, args });
    const answer = answers.get(name);
    return typeof answer === 'function' ? answer(args) : (answer ?? null);
  });
  const served = (name) => calls.filter((c) => c.name === name);
  const logs = () => served('log_frontend').map((c) => c.args.msg);
  return { invoke, calls, answers, served, logs };
}

class FakeAudio extends EventTarget {
  constructor(src, { refuse = null } = {}) {
    super();
    this.src = src;
    this.currentTime = 0;
    this.paused = true;
    this.refuse = refuse;
  }
  async play() {
    if (this.refuse) throw new Error(this.refuse);
    this.paused = false;
  }
  pause() {
    this.paused = true;
  }
  sound() {
    this.currentTime = 0.1;
    this.dispatchEvent(new Event('timeupdate'));
  }
  end() {
    this.dispatchEvent(new Event('ended'));
  }
}

function rig({ audio = {}, holdsNow } = {}) {
  const backend = fakeBackend();
  const fits = [];
  const audios = [];
  const view = initialWidgetView();
  const widget = createWidget({
    view,
    invoke: backend.invoke,
    clock: windowClock,
    fitter: { fit: (c) => fits.push(c), cancel: () => fits.push('cancel'), dispose: () => {} },
    createAudio: (src) => {
      const a = new FakeAudio(src, audio);
      audios.push(a);
      return a;
    },
    holdsNow
  });
  const emit = (state, payload = null, extra = {}) => widget.onWidgetState({ state, payload, ...extra });
  const key = (k, extra = {}) => widget.onKey({ key: k, repeat: false, target: { tagName: 'BODY' }, ...extra });
  return { ...backend, view, widget, emit, key, fits, audios };
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const two = [
  { id: 'a', question: 'Which list?', options: ['Home', 'Work'] },
  { id: 'b', question: 'When?', options: ['Today', 'Tomorrow'] }
];

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('widget-state handling', () => {
  test('the first view is the bare processing row', () => {
    const r = rig();
    expect(r.view.state).toBe('processing');
    expect(stageLabel(r.view.stage)).toBe('...');
    expect(elapsedText(r.view.elapsedSeconds)).toBe('0:00');
    r.widget.fit();
    expect(r.fits).toEqual(['compact']);
  });

  test('processing counts seconds until another state; error without a message', async () => {
    const r = rig();
    r.emit('processing', { stage: 'organizing', step: 'reading', transcript: ' buy milk ' });
    await vi.advanceTimersByTimeAsync(75_000);
    expect(elapsedText(r.view.elapsedSeconds)).toBe('1:15');
    expect(r.view).toMatchObject({ stepText: 'Reading your tasks', heardText: 'buy milk' });
    r.emit('error', { recovery_id: 'c1', plain: false });
    await vi.advanceTimersByTimeAsync(5000);
    expect(r.view).toMatchObject({ elapsedSeconds: 75, errorMessage: 'Something went wrong', recoveryId: 'c1', heardText: '' });
    r.widget.onAuthChanged();
    expect(r.view).toMatchObject({
      recoveryId: null,
      errorMessage: "Account changed. Check unfinished captures in Vantu's main window.",
      plainError: true
    });
  });

  test.each([
    ['replyNow, nothing chosen', true, false, 1],
    ['replyNow, an option chosen first', true, true, 0],
    ['reply later', false, false, 0]
  ])('two questions, %s: the spoken answer starts after 2,500 ms %#', async (_, replyNow, choose, expected) => {
    const r = rig();
    r.emit('clarify', { clarifications: two }, { reply_now: replyNow });
    await vi.advanceTimersByTimeAsync(2000);
    if (choose) expect(r.key('2')).toBe(true);
    await vi.advanceTimersByTimeAsync(600);
    expect(r.served('start_answer_recording')).toHaveLength(expected);
    if (choose) expect(r.view.answers).toEqual({ a: 'Work' });
  });

  // The back end shows the question again when its spoken answer found no
  // microphone: it stays answerable by button and is not asked by voice again.
  test('a question shown again with the microphone\'s notice keeps its buttons and asks no more', async () => {
    const r = rig();
    const notice = 'No microphone found. Connect one, or pick an input source, then try again.';
    r.emit('clarify', { clarifications: two });
    await vi.advanceTimersByTimeAsync(2500);
    expect(r.served('start_answer_recording')).toHaveLength(1);
    r.emit('clarify', { clarifications: two, notice });
    expect(r.view).toMatchObject({ state: 'clarify', micNote: notice, clarifications: two });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(r.served('start_answer_recording')).toHaveLength(1);
    r.key('1');
    r.key('2');
    expect(r.key('Enter')).toBe(true);
    expect(r.served('answer_clarifications')[0].args.answers).toEqual([
      { id: 'a', answer: 'Home' },
      { id: 'b', answer: 'Tomorrow' }
    ]);
    r.emit('clarify', { clarifications: two });
    expect(r.view.micNote).toBe('');
  });

  test('one question: a digit submits at once and shows organizing before the answer', async () => {
    const r = rig();
    let release;
    r.answers.set('answer_clarifications', () => new Promise((resolve) => (release = resolve)));
    r.emit('clarify', { clarifications: [two[0]] }, { reply_now: false });
    expect(r.key('3')).toBe(false);
    r.key('1');
    expect(r.view).toMatchObject({ state: 'processing', stage: 'organizing', answers: {} });
    expect(r.served('answer_clarifications')[0].args).toEqual({ answers: [{ id: 'a', answer: 'Home' }] });
    release(null);
  });

  test('three questions, one answered: Enter waits for all three', () => {
    const r = rig();
    r.emit('clarify', { clarifications: [...two, { id: 'c', question: 'Priority?', options: ['High'] }] }, { reply_now: false });
    r.widget.answerClarification('b', 'Today');
    expect(r.widget.allAnswered()).toBe(false);
    expect(r.key('Enter')).toBe(false);
    r.key('1');
    r.key('1');
    expect(r.key('Enter')).toBe(true);
    expect(r.served('answer_clarifications')[0].args.answers).toEqual([
      { id: 'a', answer: 'Home' },
      { id: 'b', answer: 'Today' },
      { id: 'c', answer: 'High' }
    ]);
  });

  test('a failing answer is logged and shown as a local error', async () => {
    const r = rig();
    r.answers.set('answer_clarifications', () => Promise.reject('The capture is gone.'));
    r.emit('clarify', { clarifications: [two[0]] }, { reply_now: false });
    r.key('1');
    await flush();
    expect(r.logs()).toContain('answer_clarifications failed: The capture is gone.');
    expect(r.view).toMatchObject({ state: 'error', errorMessage: 'The capture is gone.', plainError: false });
  });
});

describe('a capture parked for a retry', () => {
  // The back end shows the parked capture's card with Retry before the
  // command that carried it on answers its failure: the card stays.
  const failure = 'The AI service could not finish this request (HTTP 500).';
  test.each([
    ['a spoken answer sent', (r) => {
      r.emit('recording', { answering: true });
      r.widget.sendRecording();
    }, 'finish_answer_recording'],
    ['an answer by chip', (r) => {
      r.emit('clarify', { clarifications: [two[0]] }, { reply_now: false });
      r.key('1');
    }, 'answer_clarifications'],
    ['a crop choice', (r) => {
      r.emit('crop', { preview: '' });
      r.widget.sendCropChoice('full');
    }, 'apply_crop']
  ])('%s: the Retry card stays over the failure that follows', async (_, send, command) => {
    const r = rig();
    let fail;
    r.answers.set(command, () => new Promise((_, reject) => (fail = reject)));
    send(r);
    r.emit('error', { message: failure, recovery_id: 'c1', can_retry: true });
    fail(failure);
    await flush();
    expect(r.view).toMatchObject({ state: 'error', errorMessage: failure, recoveryId: 'c1' });
  });

  test('a failure with no card of the back end is still shown', async () => {
    const r = rig();
    r.answers.set('finish_answer_recording', () => Promise.reject('No pending capture to answer'));
    r.emit('recording', { answering: true });
    r.widget.sendRecording();
    await flush();
    expect(r.view).toMatchObject({ state: 'error', errorMessage: "Couldn't send that answer: No pending capture to answer", recoveryId: null });
  });
});

describe('keyboard', () => {
  test.each([
    ['recording', { answering: false }, {}, 'cancel_capture'],
    ['recording', { answering: true }, {}, 'cancel_answer_recording'],
    ['processing', {}, {}, 'cancel_capture'],
    ['confirm', { deletions: [] }, {}, 'cancel_plan'],
    ['recording', {}, { repeat: true }, null],
    ['confirm', {}, { repeat: true }, null],
    ['recording', {}, { ctrlKey: true }, null],
    ['recording', {}, { altKey: true }, null],
    ['recording', {}, { metaKey: true }, null],
    ['recording', {}, { target: { tagName: 'TEXTAREA' } }, null]
  ])('Escape in %s %o %o serves %s', async (state, payload, extra, command) => {
    const r = rig();
    r.emit(state, payload);
    r.key('Escape', extra);
    await flush();
    const served = r.calls.map((c) => c.name).filter((n) => n !== 'log_frontend');
    expect(served).toEqual(command ? [command] : []);
  });

  test('only the latest device request opens the list; Escape goes back without a call', async () => {
    const r = rig();
    const pending = [];
    r.answers.set('list_input_devices', () => new Promise((resolve) => pending.push(resolve)));
    r.emit('recording', {});
    r.widget.openDeviceList();
    r.widget.openDeviceList();
    pending[1]({ devices: ['USB mic'], selected: 'USB mic' });
    await flush();
    expect(r.view.state).toBe('devices');
    r.key('Escape');
    pending[0]({ devices: ['Stale'], selected: null });
    await flush();
    expect(r.view).toMatchObject({ state: 'recording', devices: ['USB mic'] });
    expect(r.served('cancel_capture')).toHaveLength(0);
  });

  test('a failing device switch stays in the list with its reason', async () => {
    const r = rig();
    r.answers.set('list_input_devices', { devices: ['USB mic'], selected: null });
    r.answers.set('set_input_device', () => Promise.reject('The device is gone.'));
    r.emit('recording', {});
    await r.widget.openDeviceList();
    await r.widget.chooseDevice('USB mic');
    expect(r.view).toMatchObject({ state: 'devices', deviceError: 'The device is gone.', switchingDevice: false });
    r.answers.set('set_input_device', null);
    await r.widget.chooseDevice(null);
    expect(r.view).toMatchObject({ state: 'recording', selectedDevice: null });
  });

  test('a switch that ends after the list was left, by Escape or reopened, frees the chips', async () => {
    for (const leave of [(r) => r.key('Escape'), (r) => r.emit('processing', { stage: 'transcribing' })]) {
      for (const outcome of ['ok', 'fail']) {
        const r = rig();
        let answer;
        r.answers.set('list_input_devices', { devices: ['USB mic'], selected: null });
        r.answers.set('set_input_device', () => new Promise((ok, fail) => (answer = outcome === 'ok' ? ok : () => fail('Gone.'))));
        r.emit('recording', {});
        await r.widget.openDeviceList();
        const switching = r.widget.chooseDevice('USB mic');
        expect(r.view.switchingDevice).toBe(true);
        leave(r);
        r.emit('recording', {});
        await r.widget.openDeviceList();
        answer(null);
        await switching;
        expect(r.view).toMatchObject({ state: 'devices', switchingDevice: false, deviceError: '' });
      }
    }
  });
});

describe('done report', () => {
  const summary40 = 'Added three tasks to your list for today'; // 40 characters
  const applied = { tasks_created: ['A'], tasks_completed: 1, tasks_updated: 2 };

  test('the countdown holds under the pointer and restarts full when it leaves', async () => {
    const r = rig();
    expect(summary40).toHaveLength(40);
    r.emit('done', { summary: summary40, applied, speak: false });
    expect(r.view.reportLines).toHaveLength(3);
    expect(r.view.countdown).toMatchObject({ armed: true, running: true, total: 7700 });
    expect(countdownText(Math.ceil(r.view.countdown.total / 1000))).toBe('Hiding in 8s');
    await vi.advanceTimersByTimeAsync(5700);
    r.widget.setHold('hover', true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(r.served('dismiss_widget')).toHaveLength(0);
    r.widget.setHold('hover', false);
    await vi.advanceTimersByTimeAsync(7699);
    expect(r.served('dismiss_widget')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.served('dismiss_widget')).toHaveLength(1);
    expect(r.logs()).toEqual([
      'widget countdown: start 7700ms',
      'widget countdown: held (hover)',
      'widget countdown: released (hover), 7700ms from full',
      'widget countdown: fired',
      'widget: left - the countdown'
    ]);
  });

  test.each([
    [true, 1],
    [false, 0]
  ])('a question with speak off and replyNow %s follows up after min(6,000, delay)', async (replyNow, expected) => {
    const r = rig();
    r.emit('done', { summary: 'Which list should this go in?', speak: false }, { reply_now: replyNow });
    expect(r.view.countdown.armed).toBe(false);
    await vi.advanceTimersByTimeAsync(3899); // 2,600 + 45 × 29 = 3,905 ms
    expect(r.served('follow_up_now')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(10);
    expect(r.served('follow_up_now')).toHaveLength(expected);
  });

  test.each([
    ['the automatic follow-up of a question', 'Which list should this go in?', false],
    ['the Follow up chip', 'Added it.', true]
  ])('%s failing for want of a microphone keeps the card with the reason', async (_, summary, chip) => {
    const r = rig();
    const notice = 'No microphone found. Connect one, or pick an input source, then try again.';
    r.answers.set('follow_up_now', () => Promise.reject(notice));
    r.emit('done', { summary, speak: false }, { can_follow_up: true });
    if (chip) r.widget.followUp();
    await vi.advanceTimersByTimeAsync(6000);
    expect(r.served('follow_up_now')).toHaveLength(1);
    expect(r.view).toMatchObject({ state: 'done', summary, micNote: notice });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(r.served('follow_up_now')).toHaveLength(1);
    expect(r.served('dismiss_widget')).toHaveLength(0);
  });

  test('a plan is read as its sentence and stays; the ceiling only stops the speech', async () => {
    const r = rig();
    r.answers.set('speak_stream', 'blob:one');
    const plan = ['09:00 - 09:30 · Lunch', '09:30 - 10:15 · Write report (deep work)'];
    r.emit('done', { summary: 'Planned', applied: { plan_lines: plan }, speak: true });
    await flush();
    expect(r.served('speak_stream')[0].args.text).toBe("I've planned 1 task, starting at 9:30 with Write report.");
    r.audios[0].sound();
    await flush();
    expect(r.view.speaking).toBe(true);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(r.audios[0].paused).toBe(true);
    expect(r.view.speaking).toBe(false);
    expect(r.served('dismiss_widget')).toHaveLength(0);
  });

  test.each([
    ['not offered: no key', true],
    ['this reply: too long', true],
    ['The network is down.', false]
  ])('a stream refused with %j keeps streaming: %s', async (error, kept) => {
    const r = rig();
    r.answers.set('speak_stream', () => Promise.reject(error));
    r.answers.set('speak_summary', 'blob:summary');
    r.emit('done', { summary: 'Done', speak: true });
    await flush();
    expect(r.served('speak_summary')).toHaveLength(1);
    expect(r.logs()).toContain(`tts: stream fell back - ${error}`);
    r.emit('done', { summary: 'Done again', speak: true });
    await flush();
    expect(r.served('speak_stream')).toHaveLength(kept ? 2 : 1);
  });

  test('a stream without sound in 4 s falls back; a failed fallback is quiet and counts down', async () => {
    const r = rig();
    r.answers.set('speak_stream', 'blob:silent');
    r.answers.set('speak_summary', () => Promise.reject('The voice service is down.'));
    r.emit('done', { summary: 'Done', speak: true });
    await vi.advanceTimersByTimeAsync(4000);
    expect(r.logs()).toContain('tts: stream fell back - no sound within 4000 ms');
    expect(r.served('speak_summary')[0].args.text).toBe('Done');
    expect(r.logs()).toContain('tts: not read aloud - The voice service is down.');
    expect(r.view.quietReason).toBe("Not read aloud - the voice service didn't answer.");
    expect(r.view.countdown).toMatchObject({ armed: true, total: 2600 + 45 * 4 });
  });

  test('the end of a reading counts down; a newer reading makes the older audio harmless', async () => {
    const r = rig();
    r.answers.set('speak_stream', 'blob:x');
    r.answers.set('take_voice_notice', false);
    r.emit('done', { summary: 'First', speak: true });
    await flush();
    r.emit('done', { summary: 'Second', speak: true });
    await flush();
    r.audios[0].sound();
    await flush();
    expect(r.audios[0].paused).toBe(true);
    r.audios[1].sound();
    await flush();
    r.audios[0].end();
    expect(r.view.countdown.armed).toBe(false);
    r.audios[1].end();
    expect(r.view.countdown).toMatchObject({ armed: true, total: 2600 + 45 * 6 });
  });

  test('the voice notice holds the card until OK', async () => {
    const r = rig();
    r.answers.set('speak_stream', 'blob:x');
    r.answers.set('take_voice_notice', true);
    r.emit('done', { summary: 'Done', speak: true });
    await flush();
    r.audios[0].sound();
    await flush();
    expect(r.view.voiceNoticeShown).toBe(true);
    r.audios[0].end();
    expect(r.view.countdown.armed).toBe(false);
    r.widget.dismissVoiceNotice(true);
    expect(r.served('turn_off_reply_voice')).toHaveLength(1);
    expect(r.view.countdown.armed).toBe(true);
  });
});

describe('countdown holds follow the page', () => {
  // The notice's "OK" pressed from the keyboard: the focused chip leaves the
  // page with the notice and no focusout is sent for it.
  test('a focus hold whose control is gone does not keep the countdown paused', async () => {
    const page = { hover: false, focus: true };
    const r = rig({ holdsNow: () => ({ ...page }) });
    r.answers.set('speak_stream', 'blob:x');
    r.answers.set('take_voice_notice', true);
    r.emit('done', { summary: 'Done', speak: true });
    await flush();
    r.audios[0].sound();
    await flush();
    r.audios[0].end();
    r.widget.setHold('focus', true);
    page.focus = false;
    r.widget.dismissVoiceNotice(false);
    expect(r.view.countdown).toMatchObject({ armed: true, running: true });
    await vi.advanceTimersByTimeAsync(r.view.countdown.total);
    expect(r.served('dismiss_widget')).toHaveLength(1);
  });

  // An option chosen with the pointer: the chip under it goes with the
  // question, and WebKit sends no leave when the pointer then moves away;
  // the page's :hover (or :focus-visible) is all that tells the hold is over.
  test.each(['hover', 'focus'])('a %s hold the page no longer reads lets the countdown run', async (name) => {
    const page = { hover: false, focus: false };
    const r = rig({ holdsNow: () => ({ ...page }) });
    page[name] = true;
    r.widget.setHold(name, true);
    r.emit('done', { summary: 'Added it', speak: false });
    expect(r.view.countdown).toMatchObject({ armed: true, running: false });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(r.view.countdown.running).toBe(false);
    page[name] = false;
    await vi.advanceTimersByTimeAsync(250);
    expect(r.view.countdown.running).toBe(true);
    expect(r.logs()).toContain(`widget countdown: released (${name}), ${r.view.countdown.total}ms from full`);
    await vi.advanceTimersByTimeAsync(r.view.countdown.total);
    expect(r.served('dismiss_widget')).toHaveLength(1);
  });

  test.each([
    [{ hover: true, focus: false }, 'hover'],
    [{ hover: false, focus: true }, 'focus']
  ])('a countdown that starts under %o is held until that hold goes', async (now, name) => {
    const r = rig({ holdsNow: () => now });
    r.emit('done', { summary: 'Added it', speak: false });
    expect(r.view.countdown).toMatchObject({ armed: true, running: false });
    expect(r.logs()).toContain(`widget countdown: start ${r.view.countdown.total}ms (held)`);
    r.widget.setHold(name, false);
    expect(r.view.countdown.running).toBe(true);
  });
});

// Dismiss pressed under the pointer: the window hides with the pointer (or
// the focus) inside, and the page keeps matching :hover or :focus-visible
// with no leave to come.
describe('a hold from before the widget hid', () => {
  const hides = {
    'Dismiss, then the hidden state': (r) => {
      r.widget.leaveWidget('dismissed');
      r.emit('hidden');
    },
    'Dismiss, the pointer still moving, then the window hid': (r, name) => {
      r.widget.leaveWidget('dismissed');
      r.widget.setHold(name, true);
      r.widget.windowHidden();
    }
  };
  test.each(
    ['hover', 'focus'].flatMap((name) => Object.keys(hides).map((how) => [name, how]))
  )('a %s hold does not outlive %s', async (name, how) => {
    const page = { hover: false, focus: false };
    const r = rig({ holdsNow: () => ({ ...page }) });
    r.emit('done', { summary: 'Added it', speak: false });
    r.widget.setHold(name, true);
    page[name] = true;
    hides[how](r, name);
    expect(r.served('dismiss_widget')).toHaveLength(1);

    r.emit('done', { summary: 'Added another', speak: false });
    expect(r.view.countdown).toMatchObject({ armed: true, running: true });
    expect(r.logs()).toContain(`widget countdown: start ${r.view.countdown.total}ms`);
    await vi.advanceTimersByTimeAsync(r.view.countdown.total);
    expect(r.served('dismiss_widget')).toHaveLength(2);

    // A hold the page reports after the widget is back holds as before.
    r.emit('done', { summary: 'And one more', speak: false });
    r.widget.setHold(name, true);
    expect(r.view.countdown).toMatchObject({ armed: true, running: false });
  });

  test('the pointer moving over the shown widget holds its countdown', () => {
    const r = rig({ holdsNow: () => ({ hover: true, focus: false }) });
    r.emit('done', { summary: 'Added it', speak: false });
    r.widget.leaveWidget('dismissed');
    r.widget.windowHidden();
    r.emit('done', { summary: 'Added another', speak: false });
    expect(r.view.countdown.running).toBe(true);
    r.widget.pointerMoved();
    expect(r.view.countdown.running).toBe(false);
    expect(r.logs()).toContain('widget countdown: held (hover)');
  });
});

describe('agent tasks left out', () => {
  test('a withheld plan is shown in place; without one the plan is made again with the spoken value', async () => {
    const r = rig();
    r.emit('done', {
      summary: 'Planned',
      applied: { plan_lines: ['09:00 - 10:00 · Mine'] },
      agents_left_out: 1,
      agent_plan_withheld: { lines: ['09:00 - 10:00 · Mine', '10:00 - 11:00 · Agent fix'], agent_lines: [false, true], summary: 'Planned with agents' },
      agent_replan: { said: 'plan my day' }
    });
    r.widget.showAgentTasks();
    expect(r.view).toMatchObject({ summary: 'Planned with agents', agentsLeftOut: 0, withheldPlan: null });
    expect(r.view.reportLines.map((l) => l.agent)).toEqual([false, true]);

    r.emit('done', { summary: 'Planned', applied: { plan_lines: ['09:00 - 10:00 · Mine'] }, agents_left_out: 2, agent_replan: { said: 'x' } });
    r.answers.set('replan_with_agents', () => Promise.reject('No plan service.'));
    r.widget.showAgentTasks();
    await flush();
    expect(r.served('replan_with_agents')[0].args).toEqual({ spoken: { said: 'x' } });
    expect(r.view).toMatchObject({ state: 'error', errorMessage: "Couldn't plan again: No plan service." });
  });
});

describe('crop and rule review', () => {
  test('crop choices show organizing and send their arguments', async () => {
    const r = rig();
    r.emit('crop', { preview: 'data:image/png;base64,AA' });
    r.view.selection = { x: 0.25, y: 0.25, w: 0.5, h: 0.5 };
    r.widget.sendCropChoice('selection');
    expect(r.view).toMatchObject({ state: 'processing', stage: 'organizing' });
    r.emit('crop', { preview: 'x' });
    expect(r.view.selection).toBeNull();
    r.key('Escape');
    r.answers.set('apply_crop', () => Promise.reject('No capture.'));
    r.emit('crop', {});
    r.widget.sendCropChoice('full');
    await flush();
    expect(r.served('apply_crop').map((c) => c.args)).toEqual([
      { mode: 'selection', x: 0.25, y: 0.25, w: 0.5, h: 0.5 },
      { mode: 'skip', x: null, y: null, w: null, h: null },
      { mode: 'full', x: null, y: null, w: null, h: null }
    ]);
    expect(r.view.errorMessage).toBe("Couldn't use that screenshot: No capture.");
  });

  const rule = (id, extra = {}) => ({
    id,
    instruction: `Rule ${id}`,
    state: 'pending',
    revision: 1,
    created_at: '2026-03-01T00:00:00Z',
    updated_at: '2026-03-01T00:00:00Z',
    proposal_kind: 'create',
    target_rule_id: null,
    target_revision: null,
    ...extra
  });

  test('the same decision tried again keeps its op_id; another kind or state takes a new one', async () => {
    const r = rig();
    const saved = (args) => [{ ...rule(args.mutation.rule_id), revision: 2, state: 'active' }];
    r.answers.set('rules_mutate', () => Promise.reject('offline'));
    r.emit('rule-review', { owner: 'u1', rules: [rule('r1')], summary: 'New rule' });
    await expect(r.widget.decideRule(r.view.pendingRules[0], 'confirm')).rejects.toBe('offline');
    await expect(r.widget.decideRule(r.view.pendingRules[0], 'confirm')).rejects.toBe('offline');
    await expect(r.widget.decideRule(r.view.pendingRules[0], 'decline')).rejects.toBe('offline');
    r.emit('rule-review', { owner: 'u1', rules: [rule('r1')] });
    r.answers.set('rules_mutate', saved);
    await r.widget.decideRule(r.view.pendingRules[0], 'confirm');
    const ops = r.served('rules_mutate').map((c) => c.args.mutation.op_id);
    expect(ops[1]).toBe(ops[0]);
    expect(ops[2]).not.toBe(ops[0]);
    expect(ops[3]).toBe(ops[0]);
    expect(r.view).toMatchObject({ summary: 'Rule confirmed', pendingRules: [] });
    expect(r.served('rules_sync')[0].args).toEqual({ owner: 'u1' });

    r.emit('hidden');
    r.emit('rule-review', { owner: 'u1', rules: [rule('r1')] });
    r.answers.set('rules_mutate', () => Promise.reject('offline'));
    await expect(r.widget.decideRule(r.view.pendingRules[0], 'confirm')).rejects.toBe('offline');
    expect(r.served('rules_mutate').at(-1).args.mutation.op_id).not.toBe(ops[0]);
  });

  test('duplicate ids keep one rule; an unreadable rule empties the review', () => {
    const r = rig();
    r.emit('rule-review', { owner: 'u1', rules: [rule('r1'), rule('r2', { state: 'active' }), rule('r1', { instruction: 'Later' })] });
    expect(r.view.pendingRules.map((x) => x.instruction)).toEqual(['Later']);
    expect(r.view.summary).toBe('Rule awaiting approval');
    const broken = rule('r3');
    delete broken.proposal_kind;
    r.emit('rule-review', { owner: 'u1', rules: [broken] });
    expect(r.view).toMatchObject({
      pendingRules: [],
      summary: 'The proposed rule could not be read. Review Rules in Settings.'
    });
  });

  test('a decision on a rule no longer waiting fails; a failed sync adds its note', async () => {
    const r = rig();
    r.answers.set('rules_mutate', () => [{ ...rule('r1'), revision: 2, state: 'deleted' }]);
    r.answers.set('rules_sync', () => Promise.reject('offline'));
    r.emit('rule-review', { owner: 'u1', rules: [rule('r1')] });
    const pending = r.view.pendingRules[0];
    await r.widget.decideRule(pending, 'decline');
    await flush();
    expect(r.view.summary).toBe('Rule declined');
    expect(r.view.reportLines.at(-1).text).toBe('The rule was saved, but could not sync. Review Rules in Settings.');
    await expect(r.widget.decideRule(pending, 'decline')).rejects.toThrow(
      'This rule is no longer waiting here. Review it in Settings.'
    );
  });
});

describe('page subscriptions', () => {
  test('made one after another before the state is asked for; a close undoes late ones', async () => {
    const order = [];
    const undone = [];
    const pending = [];
    const listen = (name) =>
      new Promise((resolve) => pending.push(() => resolve(async () => undone.push(name)))).then((stop) => {
        order.push(name);
        return stop;
      });
    const stop = subscribeInOrder([['a'], ['b'], ['c']], () => order.push('resend'), listen);
    await flush();
    expect(pending).toHaveLength(1);
    pending[0]();
    await flush();
    pending[1]();
    await flush();
    pending[2]();
    await flush();
    expect(order).toEqual(['a', 'b', 'c', 'resend']);
    stop();
    await flush();
    expect(undone).toEqual(['a', 'b', 'c']);

    const pending2 = pending.length;
    const stop2 = subscribeInOrder([['x'], ['y']], () => order.push('late resend'), listen);
    await flush();
    stop2();
    pending[pending2]();
    await flush();
    expect(undone).toContain('x');
    expect(pending).toHaveLength(pending2 + 1);
    expect(order).not.toContain('late resend');
  });
});
