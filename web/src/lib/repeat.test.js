import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, test } from 'vitest';
import {
  dayLabel,
  detectRepeat,
  formatDay,
  formatRepeat,
  historyEntryText,
  nextRepeatDay,
  normalizeRepeatBase,
  parseDate,
  parseRepeat,
  parseSlot,
  repeatFallsOn,
  repeatHistory,
  repeatOffer,
  repeatTickDecision,
  repeatWords,
  taskRepeatHistory,
  todayInZone,
  zoneOffsetMinutes
} from './repeat.js';

// The table the back end's rule reader runs too.
const vector = JSON.parse(readFileSync(path.resolve(import.meta.dirname, '../../../shared/vectors/repeat-rules.json'), 'utf8'));
const day = (text) => parseDate(text);

describe('the shared repeat-rule table', () => {
  test.each(vector.read.map((c) => [c.text, c.canonical]))('%s reads as %s', (text, canonical) => {
    const rule = parseRepeat(text);
    expect(rule ? formatRepeat(rule) : null).toBe(canonical);
  });
  test.each(vector.normalize.map((c) => [c.text, c.base]))('normalizes %j to %s', (text, base) => {
    expect(normalizeRepeatBase(text)).toBe(base);
  });
  test.each(vector.falls.map((c) => [c.rule, c.day, c.falls]))('%s on %s: %s', (rule, date, falls) => {
    expect(repeatFallsOn(parseRepeat(rule), day(date))).toBe(falls);
  });
  test.each(vector.next.map((c) => [c.rule, c.from, c.next]))('%s from %s next falls on %s', (rule, from, next) => {
    expect(formatDay(nextRepeatDay(parseRepeat(rule), day(from)))).toBe(next);
  });
});

describe('days and slots', () => {
  test('dates read only when they exist; day 0 is 1970-01-01', () => {
    expect(parseDate('1970-01-01')).toBe(0);
    expect(parseDate('2024-02-29')).not.toBeNull();
    for (const bad of ['2025-02-29', '2025-13-01', '2025-1-01', '2025-01-00', '']) expect(parseDate(bad)).toBeNull();
    expect(formatDay(parseDate('0099-12-31'))).toBe('0099-12-31');
  });
  test('slots carry an optional clock time that must read', () => {
    expect(parseSlot('2025-03-05T07:30')).toEqual({ day: day('2025-03-05'), minutes: 450 });
    expect(parseSlot('2025-03-05')).toEqual({ day: day('2025-03-05'), minutes: null });
    expect(parseSlot('2025-03-05T24:00')).toBeNull();
  });
  test('zone offsets follow the zone at the instant; a zone that does not read gives none', () => {
    expect(zoneOffsetMinutes('Europe/Berlin', Date.parse('2025-01-15T12:00:00Z'))).toBe(60);
    expect(zoneOffsetMinutes('Europe/Berlin', Date.parse('2025-07-15T12:00:00Z'))).toBe(120);
    expect(zoneOffsetMinutes('Not/AZone', 0)).toBeNull();
    const late = todayInZone('Asia/Tokyo', Date.parse('2025-03-05T20:30:00Z'));
    expect([formatDay(late.day), late.minutes, late.offset]).toEqual(['2025-03-06', 330, 540]);
  });
});

describe('ticks, history and labels', () => {
  const weekly = parseRepeat('weekly:mon,wed;from=2025-03-03');
  test('a tick is only for a day the rule falls on; done today unticks', () => {
    expect(repeatTickDecision(weekly, day('2025-03-04'), () => false)).toEqual({ kind: 'not_due', day: day('2025-03-05') });
    expect(repeatTickDecision(weekly, day('2025-03-05'), () => false)).toEqual({ kind: 'tick', day: day('2025-03-05'), due: day('2025-03-10') });
    expect(repeatTickDecision(weekly, day('2025-03-05'), () => true).kind).toBe('untick');
  });
  test('history: newest first, from the anchor; done late and missed', () => {
    const done = new Map([[day('2025-03-03'), { day: day('2025-03-04'), minutes: 30 }]]);
    const entries = repeatHistory(weekly, day('2025-03-10'), (d) => done.get(d) ?? null);
    expect(entries.map((e) => [formatDay(e.day), e.state])).toEqual([
      ['2025-03-10', 'today'],
      ['2025-03-05', 'missed'],
      ['2025-03-03', 'done_late']
    ]);
    expect(historyEntryText(entries[2])).toBe('✓ done late 00:30');
    expect(historyEntryText(entries[0], '09:00')).toBe('today 09:00');
  });
  test('a rule anchored in the future has no history and falls first on its anchor or later', () => {
    const future = parseRepeat('daily;from=2025-04-01');
    expect(repeatHistory(future, day('2025-03-05'), () => null)).toEqual([]);
    expect(formatDay(nextRepeatDay(future, day('2025-03-05')))).toBe('2025-04-01');
  });
  test('occurrences done late in the local zone read as done late', () => {
    const task = { repeat: 'daily;from=2025-03-01' };
    const history = taskRepeatHistory(task, [{ slot: '2025-03-03', done_at: '2025-03-03T23:30:00Z' }], day('2025-03-04'), 'Europe/Berlin');
    expect(history.find((e) => formatDay(e.day) === '2025-03-03')).toEqual({ day: day('2025-03-03'), state: 'done_late', minutes: 30 });
  });
  test('day labels: six days ahead is a weekday, seven the date', () => {
    const today = day('2025-03-05');
    expect([0, 1, 6, 7].map((n) => dayLabel(today + n, null, today))).toEqual(['today', 'tomorrow', 'Tue', '12 Mar']);
    expect(dayLabel(today + 1, '09:00', today)).toBe('tomorrow 09:00');
  });
  test('words of each kind', () => {
    const words = ['daily', 'weekly:mon,thu', 'every:3d', 'monthly:1', 'monthly:11', 'monthly:22', 'yearly:03-05'].map((b) =>
      repeatWords(parseRepeat(`${b};from=2025-01-01`))
    );
    expect(words).toEqual(['Every day', 'Every Mon, Thu', 'Every 3 days', 'Monthly, on the 1st', 'Monthly, on the 11th', 'Monthly, on the 22nd', 'Every year, on 5 Mar']);
  });
});

describe('repeats found in words', () => {
  const wed = day('2025-03-05');
  test.each([
    ['Standup every Monday & Wednesday', 'weekly:mon,wed'],
    ['every monday and thursdays', 'weekly:mon,thu'],
    ['water the plants each morning', 'daily'],
    ['stretch every 3 days', 'every:3d'],
    ['every other day', 'every:2d'],
    ['gym monday to friday', 'weekly:mon,tue,wed,thu,fri'],
    ['**weekly** review', 'weekly:wed'],
    ['pay rent monthly', 'monthly:5'],
    ['renew annually', 'yearly:03-05'],
    ['buy milk', null]
  ])('%j gives %s', (text, base) => expect(detectRepeat(text, wed)).toBe(base));

  test('an offer starts today, takes the due date for monthly days, and needs a rule that reads', () => {
    const today = day('2025-03-05');
    expect(repeatOffer({ title: 'pay rent monthly', due_date: '2025-03-15' }, today)).toEqual({
      rule: 'monthly:15;from=2025-03-05',
      words: 'monthly, on the 15th'
    });
    expect(repeatOffer({ title: 'run every 1 day' }, today)).toBeNull();
    expect(repeatOffer({ title: 'run every 400 days' }, today)).toBeNull();
    expect(repeatOffer({ title: 'pay rent monthly', repeat: 'daily;from=2025-01-01' }, today)).toBeNull();
  });
});
