// @vitest-environment jsdom
import { beforeEach, expect, test } from 'vitest';
import { addSeen, hintOwner, readFlag, readSeen, writeFlag } from './storage.js';

beforeEach(() => localStorage.clear());

test.each([
  ['missing', null, []],
  ['unreadable', '{nope', []],
  ['not an array', '{"a":1}', []],
  ['non-strings dropped', '["a", 2, null, "b"]', ['a', 'b']]
])('seen list when %s', (_, stored, seen) => {
  if (stored !== null) localStorage.setItem('vantu.hints.local.seen', stored);
  expect(readSeen('local')).toEqual(seen);
});

test('seen ids and flags are kept per owner', () => {
  addSeen(hintOwner(null), 'maker-filter');
  addSeen(hintOwner(null), 'maker-filter');
  writeFlag(hintOwner('u1'), 'quiet', true);
  expect(localStorage.getItem('vantu.hints.local.seen')).toBe('["maker-filter"]');
  expect(readSeen('u1')).toEqual([]);
  expect(readFlag('u1', 'quiet')).toBe(true);
  expect(readFlag('local', 'quiet')).toBe(false);
});
