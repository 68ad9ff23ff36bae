import { describe, expect, test } from 'vitest';
import { arrowSelection, cropArguments, dragSelection, endDrag, imageBoxOf, pointFraction, selectionBox } from './crop.js';
import { createWidgetFitter, measureContentHeight } from './fitter.js';
import { fitReplyChips, planReadAloud, readAloudChoice, reportLinesOf, spokenText } from './report.js';
import {
  confirmQuestion,
  deletionLine,
  offersVoiceAnswer,
  stageLabel,
  widgetAnnouncement,
  widgetLayoutFlags,
  widgetSizeClass
} from './views.js';
import { initialWidgetView } from './widget.js';

const view = (patch) => ({ ...initialWidgetView(), ...patch });

describe('views', () => {
  test.each([
    [{}, 'compact'],
    [{ heardText: 'buy milk', stage: 'organizing' }, 'narrow'],
    [{ heardText: 'buy milk', stage: 'transcribing' }, 'compact'],
    [{ stepText: 'Reading your tasks' }, 'compact'],
    [{ state: 'recording', answering: true, clarifications: [{ id: 'a' }] }, 'wide'],
    [{ state: 'recording', answering: true }, 'compact'],
    [{ state: 'done' }, 'narrow'],
    [{ state: 'done', reportLines: [{}] }, 'wide'],
    [{ state: 'error' }, 'narrow'],
    [{ state: 'devices' }, 'wide'],
    [{ state: 'crop' }, null],
    [{ state: 'hidden' }, null]
  ])('size class of %o is %s', (patch, expected) => {
    expect(widgetSizeClass(view(patch))).toBe(expected);
  });

  test('layout flags follow the state', () => {
    expect(widgetLayoutFlags(view({ state: 'recording', answering: true, clarifications: [{ id: 'a' }] }))).toEqual({
      tall: true, reported: false, stacked: true, alert: false, worded: false
    });
    expect(widgetLayoutFlags(view({ state: 'done' }))).toMatchObject({ tall: true, reported: true });
    expect(widgetLayoutFlags(view({ state: 'error' }))).toMatchObject({ tall: false, alert: true });
    expect(widgetLayoutFlags(view({ stepText: 'Reading your tasks' })).worded).toBe(true);
  });

  test('labels and announcements', () => {
    expect(stageLabel('')).toBe('...');
    expect(stageLabel('organizing')).toBe('Organizing...');
    expect(stageLabel('preparing')).toBe('Preparing your day, hold on…');
    expect(stageLabel('whatever')).toBe('Working...');
    expect(widgetAnnouncement(view({ stage: 'planning', stepText: 'Reading your tasks' }))).toBe(
      'Planning your day. Reading your tasks.'
    );
    expect(widgetAnnouncement(view({ state: 'error', errorMessage: 'Something went wrong' }))).toBe(
      'Something went wrong. Something went wrong'
    );
    expect(widgetAnnouncement(view({ state: 'error', errorMessage: 'Plain', plainError: true }))).toBe('Plain');
    expect(confirmQuestion(2, 1)).toBe('This will delete 2 things and make 1 other change.');
    expect(confirmQuestion(1, 0)).toBe('This will delete 1 thing.');
    expect([{ kind: 'project', title: 'Old' }, { kind: 'task', title: 'Buy milk' }].map(deletionLine)).toEqual([
      '- project: Old',
      '- Buy milk'
    ]);
  });

  // With voice replies on, a question whose microphone failed does not ask by
  // itself again (the shortcut does nothing while it waits): the chip is then
  // the one way to a new spoken answer.
  test.each([
    [{ replyNow: true }, false],
    [{ replyNow: false }, true],
    [{ replyNow: true, micNote: 'Mic stream error: the input stream stopped unexpectedly' }, true],
    [{ replyNow: true, micNote: 'No microphone found. Connect one, or pick an input source, then try again.' }, true]
  ])('a question %j offers "Answer by voice": %s', (patch, offered) => {
    expect(offersVoiceAnswer(view({ state: 'clarify', clarifications: [{ id: 'a' }], ...patch }))).toBe(offered);
    expect(offersVoiceAnswer(view({ state: 'done', ...patch }))).toBe(false);
  });
});

describe('window fitter', () => {
  function rig(heights) {
    const frames = [];
    const timers = [];
    const resized = [];
    const logged = [];
    let failNext = false;
    const fitter = createWidgetFitter({
      frame: (fn) => frames.push(fn),
      cancelFrame: () => {},
      later: (ms, fn) => timers.push({ ms, fn }),
      cancelLater: () => {},
      measure: () => heights.shift(),
      resize: async (size) => {
        if (failNext) {
          failNext = false;
          throw 'no window';
        }
        resized.push(size);
      },
      log: async (msg) => logged.push(msg)
    });
    const drain = () => {
      while (frames.length || timers.length) (frames.shift() ?? timers.shift().fn)();
    };
    return { fitter, resized, logged, drain, failNext: () => (failNext = true) };
  }

  test('compact asks 64 at once; measured heights round up plus 2', async () => {
    const r = rig([500.2]);
    r.fitter.fit('compact');
    await r.fitter.settled();
    r.fitter.fit('wide');
    r.drain();
    await r.fitter.settled();
    expect(r.resized).toEqual([{ height: 64, wide: false }, { height: 503, wide: true }]);
  });

  test('thirteen implausible measurements end at 320', async () => {
    const heights = Array(13).fill(0);
    const r = rig(heights);
    r.fitter.fit('narrow');
    r.drain();
    await r.fitter.settled();
    expect(heights).toEqual([]);
    expect(r.resized).toEqual([{ height: 320, wide: false }]);
  });

  test('a newer request makes the pending one stale; a failed resize is logged', async () => {
    const r = rig([200, 100]);
    r.fitter.fit('wide');
    r.fitter.fit('narrow');
    r.failNext();
    r.drain();
    await r.fitter.settled();
    expect(r.resized).toEqual([]);
    expect(r.logged).toEqual(['Widget resize failed: no window']);
  });
});

describe('content height', () => {
  // The error card with its recovery panel as WebKit lays it out: in the
  // root's column flex box the pill comes out at 134 px, as a block at its
  // content's 232 px.
  test('is read with the root laid out as a block, its styles restored after', () => {
    const style = { height: '100vh', width: '', display: '' };
    const root = { style, get scrollHeight() { return style.height === 'auto' && style.display === 'block' ? 232 : 134; } };
    expect(measureContentHeight(root, false)).toBe(232);
    expect(style).toEqual({ height: '100vh', width: '', display: '' });
  });
});

describe('report', () => {
  test('lines of an applied record, in order and by kind', () => {
    const lines = reportLinesOf(
      {
        projects_created: ['Home'],
        tasks_created_where: [{ title: 'Buy milk', project: 'Home', due_date: null }],
        tasks_completed: 1,
        tasks_updated: 2,
        archived: ['A', 'B', 'C', 'D', 'E'],
        reminders_set: 1,
        plan_lines: ['09:00 - 10:00 · Fix bug'],
        todo_problems: ['Could not read a list'],
        calendar_notes: ['Blocked 9:00 on your calendar'],
        slack_notes: ['Posted to #team', 'Slack is not connected', 'Something else']
      },
      [true]
    );
    expect(lines.map((l) => [l.kind, l.text, l.agent])).toEqual([
      ['add', 'New project: Home', false],
      ['add', 'Added: Buy milk - no date, in Home', false],
      ['add', 'Completed 1 task', false],
      ['add', 'Updated 2 tasks', false],
      ['add', 'Archived: A, B, C +2', false],
      ['add', 'Set 1 reminder', false],
      ['cal', '09:00 - 10:00 · Fix bug', true],
      ['note', 'Could not read a list', false],
      ['cal', 'Blocked 9:00 on your calendar', false],
      ['add', 'Posted to #team', false],
      ['note', 'Slack is not connected', false],
      ['add', 'Something else', false]
    ]);
    const five = Array.from({ length: 5 }, (_, i) => ({ title: `T${i}`, project: '', due_date: null }));
    expect(reportLinesOf({ tasks_created_where: five }).map((l) => l.text)).toEqual([
      'Added: T0 - no date',
      'Added: T1 - no date',
      'Added: T2 - no date',
      'Added: 2 more'
    ]);
    expect(reportLinesOf(undefined)).toEqual([]);
  });

  test.each([
    [['09:00 - 09:30 · Lunch', '09:30 - 10:15 · Write report (deep work)'], "I've planned 1 task, starting at 9:30 with Write report."],
    [['- 13:00 – 14:00 · Standup (calendar)', '* 14:00 - 15:00 · Code', '15:00-16:00 · Review'], "I've planned 2 tasks, starting at 2 with Code."],
    [['00:15 - 01:00 · (x)'], "I've planned 1 task, starting at 12:15 with (x)."],
    [['Coffee break', '10:00 - 10:15 · coffee break'], null]
  ])('plan %j reads %j', (lines, sentence) => {
    expect(planReadAloud(lines)).toBe(sentence);
  });

  test.each([
    ['Takes 1h 30m', 'Takes 1 hour 30 minutes'],
    ['Set 90 mins and 1 hr and 2 hrs', 'Set 1 hour 30 minutes and 1 hour and 2 hours'],
    ['Due in 3 d, 1d', 'Due in 3 days, 1 day'],
    ['5 more items, 2 months', '5 more items, 2 months'],
    ['At 2026-05-13T15:30', 'At Wednesday 13 May at 3:30 pm']
  ])('spoken form of %j', (text, spoken) => {
    expect(spokenText(text)).toBe(spoken);
  });

  test('what a report says', () => {
    expect(readAloudChoice(false, 'Done', ['09:00 - 10:00 · A'])).toEqual({
      say: null,
      quietReason: 'Not read aloud - Speak results is off in Settings.'
    });
    expect(readAloudChoice(undefined, 'Done', [])).toEqual({ say: null, quietReason: '' });
    expect(readAloudChoice(true, 'Done', ['09:00 - 10:00 · A']).say).toBe("I've planned 1 task, starting at 9 with A.");
    expect(readAloudChoice(true, 'Done', ['no slot']).say).toBe('Done');
  });

  test.each([
    [[], 300, 1],
    [[80, 80, 80, 80], 360, 4],
    [[80, 80, 80, 80, 80], 360, 3],
    [[200, 60], 300, 1],
    [[400], 300, 1]
  ])('chips %j in %d px take %d columns', (widths, inner, columns) => {
    expect(fitReplyChips(widths, inner)).toBe(columns);
  });
});

describe('crop', () => {
  test('image box and pointer fractions', () => {
    const box = imageBoxOf(400, 200, 1000, 1000);
    expect(box).toEqual({ x: 100, y: 0, w: 200, h: 200 });
    expect(pointFraction(150, 50, box, 400, 200)).toEqual({ x: 0.25, y: 0.25 });
    expect(pointFraction(0, 500, box, 400, 200)).toEqual({ x: 0, y: 1 });
    expect(pointFraction(100, 100, null, 400, 200)).toEqual({ x: 0.25, y: 0.5 });
  });

  test('drags smaller than 2% are dropped', () => {
    const sel = dragSelection({ x: 0.5, y: 0.5 }, { x: 0.2, y: 0.6 });
    expect(sel.x).toBe(0.2);
    expect(sel.w).toBeCloseTo(0.3);
    expect(endDrag(sel)).toBe(sel);
    expect(endDrag(dragSelection({ x: 0.5, y: 0.5 }, { x: 0.51, y: 0.9 }))).toBeNull();
  });

  test('arrow keys create, move within the edges and resize to at least 2%', () => {
    let sel = arrowSelection(null, 'ArrowRight');
    expect(sel).toEqual({ x: 0.25, y: 0.25, w: 0.5, h: 0.5 });
    for (let i = 0; i < 5; i++) sel = arrowSelection(sel, 'ArrowRight', { shift: true });
    expect(sel.x).toBe(0.5);
    sel = arrowSelection({ x: 0.1, y: 0.1, w: 0.03, h: 0.5 }, 'ArrowLeft', { alt: true });
    expect(sel.w).toBe(0.02);
    sel = arrowSelection({ x: 0.9, y: 0.1, w: 0.05, h: 0.5 }, 'ArrowRight', { alt: true, shift: true });
    expect(sel.w).toBeCloseTo(0.1);
    expect(arrowSelection(sel, 'Enter')).toBe(sel);
  });

  test('apply_crop arguments and the drawn box', () => {
    expect(cropArguments('selection', { x: 0.25, y: 0.25, w: 0.5, h: 0.5 })).toEqual({
      mode: 'selection', x: 0.25, y: 0.25, w: 0.5, h: 0.5
    });
    expect(cropArguments('skip', { x: 0.25, y: 0.25, w: 0.5, h: 0.5 })).toEqual({ mode: 'skip', x: null, y: null, w: null, h: null });
    expect(cropArguments('selection', null).x).toBeNull();
    expect(selectionBox({ x: 0.5, y: 0, w: 0.25, h: 0.5 }, { x: 10, y: 0, w: 200, h: 101 })).toEqual({
      left: 110, top: 0, width: 50, height: 50.5, label: '50×51'
    });
  });
});
