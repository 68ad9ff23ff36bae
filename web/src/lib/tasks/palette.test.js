import { expect, test } from 'vitest';
import { rankPaletteMatches } from './palette.js';

const t = (title, fields = {}) => ({ id: title, title, details: null, status: 'open', ...fields });
const titles = (list) => list.map((x) => x.title);

test('title matches come first even when done; details next; then position, length and locale order', () => {
  const tasks = [
    t('Notes', { details: 'about the invoice' }),
    t('Send invoice', { status: 'done' }),
    t('Invoice Bob'),
    t('Invoice al'),
    t('invoice Ål'),
    t('Pay'),
    t('Other', { details: null })
  ];
  expect(titles(rankPaletteMatches('  INVOICE ', tasks))).toEqual(['Invoice al', 'invoice Ål', 'Invoice Bob', 'Send invoice', 'Notes']);
});

test('a done title match ranks before an open details match', () => {
  const tasks = [t('Plan', { details: 'budget review' }), t('Budget', { status: 'done' })];
  expect(titles(rankPaletteMatches('budget', tasks))).toEqual(['Budget', 'Plan']);
});

test('at most eight; a blank query finds nothing', () => {
  const tasks = Array.from({ length: 9 }, (_, i) => t(`Call ${i}`));
  expect(rankPaletteMatches('call', tasks)).toHaveLength(8);
  // The best eight of many, wherever they stand in the list, in rank order; equal ones in list order.
  const many = [
    ...Array.from({ length: 20 }, (_, i) => t(`Notes ${i}`, { details: 'call back' })),
    t('Recall Zed'),
    ...Array.from({ length: 5 }, (_, i) => t(`Call ${i}`, { status: i % 2 ? 'done' : 'open' })),
    t('Call', { id: 'second' }),
    t('Call')
  ];
  expect(titles(rankPaletteMatches('call', many))).toEqual(['Call', 'Call', 'Call 0', 'Call 2', 'Call 4', 'Recall Zed', 'Call 1', 'Call 3']);
  expect(rankPaletteMatches('call', many).slice(0, 2).map((x) => x.id)).toEqual(['second', 'Call']);
  expect(rankPaletteMatches('   ', tasks)).toEqual([]);
});
