import { describe, expect, test } from 'vitest';
import { connectCalendar, disconnectCalendar, initialPageState, readStorage } from './page.js';

describe('storage read', () => {
  test('an earlier read answering after a later one does not overwrite it', async () => {
    const pg = initialPageState('2026-03-01');
    const late = [];
    const answers = [
      { storage_stats: { attachments: 2 }, list_orphaned_images: [{ id: 'a1' }] },
      { storage_stats: { attachments: 0 }, list_orphaned_images: [] }
    ];
    let call = 0;
    const invoke = (command) => {
      const round = command === 'storage_stats' ? call++ : call - 1;
      const value = answers[round][command];
      if (round === 0) return new Promise((done) => late.push(() => done(value)));
      return Promise.resolve(value);
    };
    const first = readStorage(pg, invoke);
    await readStorage(pg, invoke);
    for (const answer of late) answer();
    await first;
    expect(pg.storage).toEqual({ attachments: 0 });
    expect(pg.orphans).toEqual([]);
  });
});

describe('Google Calendar connect and disconnect', () => {
  test.each([
    ['connect', connectCalendar, 'gcal_connect'],
    ['disconnect', disconnectCalendar, 'gcal_disconnect']
  ])('a failed %s keeps its reason past the status read that follows, and the card its buttons', async (_, run, command) => {
    const pg = initialPageState('2026-03-01');
    pg.calendarActionError = 'an earlier failure';
    const calls = [];
    const invoke = async (name) => {
      calls.push(name);
      if (name === command) throw 'Google refused the approval.';
      return { connected: false, configured: true };
    };
    await run(pg, invoke);
    expect(calls).toEqual([command, 'gcal_status']);
    expect(pg).toMatchObject({
      calendarActionError: 'Google refused the approval.',
      calendarError: '',
      calendarConnecting: false,
      calendarStatus: { connected: false, configured: true }
    });
    await run(pg, async () => ({ connected: true, configured: true }));
    expect(pg.calendarActionError).toBe('');
  });
});
