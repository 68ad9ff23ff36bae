import { describe, expect, test } from 'vitest';
import { connectionState, connectionStatusText } from './connection.js';
import { readHotkeyPress } from './hotkey.js';
import {
  claudeModRow,
  formatBytes,
  ghStatusLine,
  isRepeatedTitle,
  modelOptions,
  planDaysText,
  recordingsText,
  repeatedTitleKeys,
  repeatedTitlesNote,
  timezoneOptions
} from './words.js';

const connected = (s) => s.connected;
const configured = (s) => s.configured;

describe('connection state', () => {
  test.each([
    [{ connected: true }, 'boom', 'unreadable'],
    [null, '', 'checking'],
    [{ connected: true, configured: false }, '', 'connected'],
    [{ connected: false, configured: true }, '', 'disconnected'],
    [{ connected: false, configured: false }, '', 'unconfigured']
  ])('%j with error %j is %s', (status, error, state) => {
    expect(connectionState(status, error, connected, configured)).toBe(state);
  });

  test('without a configured test a disconnected record is never unconfigured', () => {
    expect(connectionState({ connected: false }, '', connected)).toBe('disconnected');
  });

  test.each([
    ['checking', 'Checking...'],
    ['unreadable', 'Unknown'],
    ['connected', 'Set'],
    ['disconnected', 'Not set'],
    ['unconfigured', 'Not set']
  ])('the pill of %s reads %s', (state, text) => expect(connectionStatusText(state, 'Set', 'Not set')).toBe(text));
});

describe('hotkey recorder', () => {
  test.each([
    [{ key: ' ', code: 'Space', ctrlKey: true, altKey: true }, 'Ctrl+Alt+Space'],
    [{ key: 'ArrowUp', code: 'ArrowUp', shiftKey: true }, 'Shift+Up'],
    [{ key: 'a', code: 'KeyA' }, 'A'],
    [{ key: 'F5', code: 'F5', metaKey: true, shiftKey: true, ctrlKey: true, altKey: true }, 'Ctrl+Alt+Shift+Cmd+F5'],
    [{ key: 'Enter', code: 'Enter', altKey: true }, 'Alt+Enter'],
    // Some layouts report the space bar only by its code.
    [{ key: 'Unidentified', code: 'Space', ctrlKey: true }, 'Ctrl+Space'],
    [{ key: 'Escape', code: 'Escape', ctrlKey: true }, 'cancel'],
    [{ key: 'Control', code: 'ControlLeft', ctrlKey: true }, null],
    [{ key: 'Shift', code: 'ShiftLeft', shiftKey: true }, null],
    [{ key: 'Meta', code: 'MetaLeft', metaKey: true }, null]
  ])('%j reads %j', (event, read) => expect(readHotkeyPress(event)).toBe(read));
});

describe('section wording', () => {
  test.each([
    [0, '0 B'],
    [1536, '2 KB'],
    [1572864, '1.5 MB'],
    [3 * 1024 ** 3, '3.00 GB'],
    [-1, '0 B'],
    ['12', '0 B'],
    [Number.NaN, '0 B']
  ])('formatBytes(%j) is %s', (n, text) => expect(formatBytes(n)).toBe(text));

  test('recording counts say capture for exactly one', () => {
    expect(recordingsText({ bytes: 0, captures: 0 })).toBe('Currently 0 B across 0 captures.');
    expect(recordingsText({ bytes: 2048, captures: 1 })).toBe('Currently 2 KB across 1 capture.');
  });

  test('a stored model the catalogue lacks comes first', () => {
    expect(modelOptions(['a', 'b'], 'x')).toEqual(['x', 'a', 'b']);
    expect(modelOptions(['a', 'b'], 'b')).toEqual(['a', 'b']);
    expect(modelOptions(null, 'x')).toEqual(['x']);
    expect(modelOptions(['a'], '')).toEqual(['a']);
  });

  test('a stored zone the web view does not list stays selectable', () => {
    const values = (list) => list.map((o) => o.value);
    expect(values(timezoneOptions(['Europe/Berlin'], 'Mars/Olympus'))).toEqual(['', 'Mars/Olympus', 'Europe/Berlin']);
    expect(values(timezoneOptions(['Europe/Berlin'], 'Europe/Berlin'))).toEqual(['', 'Europe/Berlin']);
    expect(values(timezoneOptions(['Europe/Berlin'], null))).toEqual(['', 'Europe/Berlin']);
  });

  test('the plan days line', () => {
    const off = { mon: false, tue: false, wed: false, thu: false, fri: false, sat: false, sun: false };
    expect(planDaysText(off, '08:30')).toBe('No days selected, so no plan will be proposed.');
    expect(planDaysText({ ...off, mon: true }, '08:30')).toBe('A plan is proposed on the days above, at 08:30.');
  });

  test('repeated titles compare trimmed and in lower case; empty titles never count', () => {
    const events = [
      { id: '1', title: 'Standup' },
      { id: '2', title: ' standup ' },
      { id: '3', title: 'Lunch' },
      { id: '4', title: '' },
      { id: '5', title: '  ' }
    ];
    const repeated = repeatedTitleKeys(events);
    expect([...repeated]).toEqual(['standup']);
    expect(events.map((e) => isRepeatedTitle(repeated, e))).toEqual([true, true, false, false, false]);
    expect(repeatedTitlesNote(1)).toMatch(/^1 title appears more than once on this day - marked below\. Check/);
    expect(repeatedTitlesNote(2)).toMatch(/^2 titles appear more than once/);
    expect(repeatedTitlesNote(0)).toBe('');
  });

  test.each([
    [null, null],
    [{ available: true, logged_in: true, account: 'ada' }, 'gh: logged in as ada'],
    [{ available: true, logged_in: true, account: null }, 'gh: logged in'],
    [{ available: true, logged_in: false }, 'gh CLI found but not logged in - run `gh auth login` in a terminal'],
    [{ available: false, logged_in: false }, 'gh CLI not found - install GitHub CLI to enable done-detection']
  ])('gh status %j', (status, text) => expect(ghStatusLine(status)?.text ?? null).toBe(text));

  test.each([
    [{ state: 'not_in_build' }, null],
    [{ state: 'no_claude', why: 'claude is not on PATH' }, ['Vantu mod: claude is not on PATH', null, false]],
    [{ state: 'too_old', have: '2.0.30', need: '2.1.287' }, ['Vantu mod needs Claude Code 2.1.287 or later (this is 2.0.30)', null, false]],
    [{ state: 'not_installed' }, ['Vantu mod: not installed', 'install', false]],
    [{ state: 'outdated', installed: '0.3.0', bundled: '0.4.0' }, ['Vantu mod 0.3.0 → 0.4.0', 'update', false]],
    [{ state: 'current', version: '0.4.0' }, ['Vantu mod 0.4.0 ✓', null, true]]
  ])('Claude Code mod row of %j', (status, row) => {
    const got = claudeModRow(status);
    expect(got && [got.text, got.action, got.current]).toEqual(row);
  });
});
