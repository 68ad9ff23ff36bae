import { expect, test } from 'vitest';
import { createdLabel, duePart, formatCreated } from './meta.js';

const task = (fields) => ({ status: 'open', due_date: null, due_time: null, repeat: null, ...fields });

test.each([
  ['due later today', task({ due_date: '2025-03-05', due_time: '09:30' }), null, { text: 'due Wednesday 03-05 09:30', overdue: false, repeats: false }],
  ['past its time', task({ due_date: '2025-03-05', due_time: '07:30' }), null, { text: 'overdue Wednesday 03-05 07:30', overdue: true, repeats: false }],
  ['done tasks are never overdue', task({ status: 'done', due_date: '2025-03-04' }), null, { text: 'due Tuesday 03-04', overdue: false, repeats: false }],
  ['a repeat shows its words', task({ due_date: '2025-03-01', repeat: 'daily;from=2025-03-01' }), 'today', { text: '↻ today', overdue: false, repeats: true }],
  ['no date', task({}), null, null]
])('due part: %s', (_, t, words, part) => {
  expect(duePart(t, words, '2025-03-05', '08:00')).toEqual(part);
});

test.each([
  ['2025-03-05 07:15:00', 'Europe/Berlin', '03-05 08:15'],
  ['2025-03-05T23:30:00Z', 'Europe/Berlin', '03-06 00:30'],
  ['2025-03-05 07:15:00', 'No/Such_Zone', '03-05 07:15'],
  ['yesterday', 'UTC', 'yesterday']
])('created %s in %s', (text, zone, label) => {
  process.env.TZ = 'UTC';
  expect(createdLabel(text, zone)).toBe(label);
});

test.each([
  ['2025-03-05 07:15:00', 'Europe/Berlin', '2025-03-05 08:15'],
  ['2025-12-31T23:30:00Z', 'Europe/Berlin', '2026-01-01 00:30'],
  ['2025-03-05 07:15:00', 'No/Such_Zone', '2025-03-05 07:15'],
  ['not a time', null, 'not a time']
])('Created label of %s in %s', (text, zone, label) => {
  process.env.TZ = 'UTC';
  expect(formatCreated(text, zone)).toBe(label);
});
