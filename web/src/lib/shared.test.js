import { describe, expect, test } from 'vitest';
import {
  aiConsentParagraphsFor,
  captureTimeLabel,
  clockPhrase,
  deleteConfirmationText,
  doneDismissDelayMs,
  dueDayLabel,
  foldSearchKey,
  formatMinutes,
  nextDueDateJump,
  parseAnswerPairs,
  parseLocalDateTime,
  reminderLabel,
  reminderOffsetMinutes,
  reminderPhrase,
  shortWeekdayDate,
  spokenDateTime,
  taskCreatedLines,
  transcriptWithAnswers,
  widgetHeardText
} from './shared.js';
import { versionLabel } from './version.js';
import { canEditProject, canEditTask, ownsProject, projectDisplayName, readOnlyReason } from './access.js';
import { detectPlatform } from './platform.js';

describe('reminders', () => {
  test.each([
    ['15m', 'reminder 15 minutes before'],
    ['at', 'reminder at the time'],
    ['09:30', 'reminder 09:30'],
    ['2026-05-14T15:30', 'reminder Thursday 05-14 15:30'],
    ['2026-02-29T10:00', 'reminder set on another device'],
    ['12000m', 'reminder set on another device'],
    ['off', null],
    ['', null]
  ])('reminderLabel(%s)', (value, label) => expect(reminderLabel(value)).toBe(label));

  test.each([
    ['10080m', '7 days before'],
    ['0m', null],
    ['007m', null],
    ['1h', '1 hour before'],
    ['at', 'at the time'],
    ['07:45', 'at 07:45'],
    ['2026-05-13T15:30', 'on Wednesday 13 May at 3:30 pm'],
    ['10081m', null]
  ])('reminderPhrase(%s)', (value, phrase) => expect(reminderPhrase(value)).toBe(phrase));

  test('offsets stop at one week', () => {
    expect(reminderOffsetMinutes('10080m')).toBe(10080);
    expect(reminderOffsetMinutes('99999m')).toBeNull();
  });
});

describe('dates and times', () => {
  test.each([
    [0, 0, 'midnight'],
    [12, 0, 'noon'],
    [12, 30, '12:30 pm'],
    [0, 5, '12:05 am'],
    [15, 0, '3 pm'],
    [9, 5, '9:05 am']
  ])('clockPhrase(%i, %i)', (h, m, text) => expect(clockPhrase(h, m)).toBe(text));

  test.each([
    [null, 'no date'],
    ['2026-02-30', 'no date'],
    ['2026-13-01', 'no date'],
    ['2026-03-01', 'today'],
    ['2026-03-02', 'tomorrow'],
    ['2026-03-05', 'Thu 5 Mar'],
    ['2026-02-28', 'Sat 28 Feb']
  ])('dueDayLabel(%s)', (date, label) => expect(dueDayLabel(date, '2026-03-01')).toBe(label));

  test('leap years follow the calendar', () => {
    expect(parseLocalDateTime('2024-02-29T10:00')).not.toBeNull();
    expect(parseLocalDateTime('1900-02-29T10:00')).toBeNull();
    expect(parseLocalDateTime('2000-02-29T23:59')).not.toBeNull();
    expect(parseLocalDateTime('2026-04-31T10:00')).toBeNull();
    expect(parseLocalDateTime('2026-04-30T24:00')).toBeNull();
  });

  test('weekday forms', () => {
    expect(shortWeekdayDate('2025-05-14')).toBe('WED 05-14');
    expect(shortWeekdayDate('soon')).toBe('soon');
    expect(spokenDateTime('2025-05-14T15:30')).toBe('Wednesday 14 May at 3:30 pm');
  });

  test('capture times say how and when', () => {
    const now = new Date(2026, 2, 5, 18, 0);
    expect(captureTimeLabel({ created_at: new Date(2026, 2, 5, 9, 12).toISOString(), input_kind: 'typed' }, now)).toBe(
      'Typed 09:12'
    );
    expect(captureTimeLabel({ created_at: new Date(2026, 2, 3, 9, 12).toISOString(), input_kind: 'voice' }, now)).toBe(
      'Spoken Tue 3 Mar, 09:12'
    );
    expect(captureTimeLabel({ created_at: 'not a time' }, now)).toBeNull();
  });

  test.each([
    [0, '0 minutes'],
    [61, '1 hour 1 minute'],
    [90, '1 hour 30 minutes'],
    [1500, '1 day 1 hour']
  ])('formatMinutes(%i)', (n, text) => expect(formatMinutes(n)).toBe(text));
});

describe('wording', () => {
  test('created tasks give three lines and the rest', () => {
    const tasks = ['A', 'B', 'C', 'D'].map((title) => ({ title, project: 'Home', due_date: '2026-03-02' }));
    expect(taskCreatedLines(tasks, '2026-03-01')).toEqual([
      'A - tomorrow, in Home',
      'B - tomorrow, in Home',
      'C - tomorrow, in Home',
      '1 more'
    ]);
    expect(taskCreatedLines([{ title: 'E', project: { name: '  ' }, due_date: null }], '2026-03-01')).toEqual([
      'E - no date'
    ]);
  });

  test('the jump to the next due date', () => {
    const today = '2026-03-01';
    expect(nextDueDateJump([{ due_date: today }], today, today)).toBeNull();
    expect(nextDueDateJump([{ due_date: today }, { due_date: null }], today, today)).toEqual({ label: 'No date', date: null });
    expect(nextDueDateJump([{ due_date: '2026-03-02' }], today, today)).toEqual({ label: 'For tomorrow', date: '2026-03-02' });
    expect(nextDueDateJump([{ due_date: today }], null, today)).toBeNull();
  });

  test('texts', () => {
    expect(deleteConfirmationText(1, 0)).toBe('This will delete 1 thing. Tick to delete, X to keep.');
    expect(deleteConfirmationText(2, 1)).toBe('This will delete 2 things and make 1 other change. Tick to delete, X to keep.');
    expect(foldSearchKey('Crème Brûlée-42!')).toBe('cremebrulee42');
    expect(doneDismissDelayMs('x'.repeat(1000), 5)).toBe(12000);
    expect(doneDismissDelayMs('ok', 1)).toBe(2600 + 90 + 1100);
  });

  test("the consent's last sentence names the privacy page only when there is one", () => {
    const last = (url) => aiConsentParagraphsFor(url)[2].join('');
    expect(last('https://example.test/privacy')).toBe(
      'Nothing is sent until you agree. You can withdraw this under Settings > AI. Details: https://example.test/privacy'
    );
    for (const none of ['', undefined, null]) {
      expect(last(none)).toBe('Nothing is sent until you agree. You can withdraw this under Settings > AI.');
    }
  });

  test('stored answers', () => {
    expect(parseAnswerPairs('')).toEqual([]);
    expect(parseAnswerPairs('[["Where?","Home"]]')).toEqual([['Where?', 'Home']]);
    expect(parseAnswerPairs('[["Where?"]]')).toBeNull();
    expect(parseAnswerPairs('{')).toBeNull();
    expect(transcriptWithAnswers('Buy milk', '[["Where?","Home"]]')).toBe('Buy milk\n\nWhere?\nHome');
    expect(transcriptWithAnswers('Buy milk', 'oops')).toBe('Buy milk');
  });

  test('heard words of the widget', () => {
    expect(widgetHeardText('old', 'processing', { transcript: '  new words ' }, false)).toBe('new words');
    expect(widgetHeardText('old', 'processing', { transcript: '  ' }, false)).toBe('old');
    expect(widgetHeardText('old', 'recording', null, true)).toBe('old');
    expect(widgetHeardText('old', 'recording', null, false)).toBe('');
    expect(widgetHeardText('old', 'done', null, true)).toBe('');
  });
});

describe('foundation', () => {
  test.each([
    ['1.0.75', '1.0.74', '1.0.75 (pre-release)'],
    ['1.0.74', '1.0.74', '1.0.74'],
    ['1.0', '1.0.74', '1.0'],
    ['1.2.0', '1.10.0', '1.2.0'],
    ['1.0.75', null, '1.0.75']
  ])('versionLabel(%s, %s)', (current, served, label) => expect(versionLabel(current, served)).toBe(label));

  test.each([
    ['MacIntel Mozilla/5.0 (Macintosh)', 'mac'],
    ['Win32 Mozilla/5.0 (Windows NT 10.0)', 'windows'],
    ['Linux x86_64 Mozilla/5.0 (X11; Linux x86_64)', 'linux'],
    ['', 'other']
  ])('detectPlatform(%s)', (text, platform) => expect(detectPlatform(text)).toBe(platform));
});

describe('access', () => {
  test('project names', () => {
    expect(projectDisplayName('  ', 'p1')).toBe('Untitled project');
    expect(projectDisplayName('p1', 'p1')).toBe('Untitled project');
    expect(projectDisplayName('Home', 'p1')).toBe('Home');
  });

  test.each([
    [null, false],
    [{ membership_role: 'viewer', can_edit: true }, false],
    [{ can_edit: false, shared: false }, false],
    [{ can_edit: true, shared: true }, true],
    [{ shared: false }, true],
    [{ shared: true }, false],
    [{}, false]
  ])('canEditProject(%j)', (row, can) => expect(canEditProject(row)).toBe(can));

  test('tasks', () => {
    expect(canEditTask(null)).toBe(false);
    expect(canEditTask({ shared: false })).toBe(true);
    expect(canEditTask({ shared: false, can_edit: false })).toBe(false);
    expect(canEditTask({ shared: false }, { membership_role: 'viewer' })).toBe(false);
    expect(canEditTask({}, { shared: false })).toBe(true);
    expect(canEditTask({}, null)).toBe(false);
  });

  test('owners and reasons', () => {
    expect(ownsProject({ shared: false })).toBe(true);
    expect(ownsProject({ shared: true, can_edit: true, membership_role: 'editor' })).toBe(false);
    expect(ownsProject({ shared: true, can_edit: true, membership_role: 'owner' })).toBe(true);
    expect(ownsProject(null, 'owner')).toBe(true);
    expect(readOnlyReason({ read_only_reason: 'Locked.' })).toBe('Locked.');
    expect(readOnlyReason({ membership_role: 'viewer' })).toBe('Ask the project owner for Editor access to make changes.');
    expect(readOnlyReason({})).toBe('Editing access has not been confirmed for this project.');
  });
});
