import { describe, expect, it, vi } from 'vitest';
import { checkSyncLogHealth, describeUnappliedChange, isLogFlagged, logSizeText, microphoneWords, storageText } from './attention.js';

describe('sync attention wording', () => {
  it.each([
    [{ entity: 'task', fields: '{}' }, 'change a task'],
    [{ entity: 'task', fields: '{"title":"a","due_date":null}' }, 'set title, due_date on a task'],
    [{ entity: 'task', deleted: true, fields: 'x' }, 'delete a task'],
    [{ entity: 'task', fields: 'not json' }, 'a task change that could not be read']
  ])('%j is described as %j', (change, text) => expect(describeUnappliedChange(change)).toBe(text));

  it.each([
    [{ entries_last_hour: 301, total_entries: 1, live_tasks: 1 }, true],
    [{ entries_last_hour: 300, total_entries: 100, live_tasks: 10 }, false],
    [{ entries_last_hour: 0, total_entries: 11, live_tasks: 0 }, true],
    [{ entries_last_hour: 0, total_entries: 10, live_tasks: 0 }, false]
  ])('%j flagged: %s', (stats, flagged) => expect(isLogFlagged(stats)).toBe(flagged));

  it('counts log entries and tasks with grouping', () => {
    expect(logSizeText({ total_entries: 12345, live_tasks: 1 })).toBe('12,345 entries in the log / 1 task');
    expect(logSizeText({ total_entries: 1, live_tasks: 0 })).toBe('1 entry in the log / 0 tasks');
  });
});

describe('system wording', () => {
  it('says what the store holds, and the unclaimed files', () => {
    const base = { bytes: 4096, captures: 1, audio_bytes: 2048, attachments: 0, attachment_bytes: 0, orphans: 0 };
    expect(storageText(base)).toBe('Everything lives in one file: 4 KB. 1 recording (2 KB of audio), 0 attached files (0 B).');
    expect(storageText({ ...base, attachments: 2, attachment_bytes: 10, orphans: 2 })).toMatch(
      /2 attached files \(10 B\), of which 2 are unclaimed and listed below\.$/
    );
  });

  it('reads the microphone row', () => {
    expect(microphoneWords({ inputs: 1 })).toMatchObject({ pill: 'Found', on: true, line: '1 input device.' });
    expect(microphoneWords({ inputs: 0, switched_off: 'Switched off in Sound.' }).pill).toBe('None switched on');
    expect(microphoneWords({ inputs: 0 }).pill).toBe('None found');
  });
});

describe('checkSyncLogHealth', () => {
  const stats = (id, name, hour) => ({ project_id: id, project_name: name, entries_last_hour: hour, total_entries: 1, live_tasks: 1 });

  it('asks four projects at a time, keeps the flagged ones by name, and marks a failure', async () => {
    const projects = ['a', 'b', 'c', 'd', 'e', 'f'].map((id) => ({ id, shared: true })).concat({ id: 'p', shared: false });
    let running = 0;
    let most = 0;
    const invoke = vi.fn(async (command, args) => {
      if (command === 'firebase_status') return { signed_in: true };
      if (command === 'list_projects') return projects;
      running += 1;
      most = Math.max(most, running);
      await new Promise((r) => setTimeout(r, 1));
      running -= 1;
      if (args.projectId === 'c') throw 'offline';
      return stats(args.projectId, { a: 'Zed', e: 'Alpha' }[args.projectId] ?? args.projectId, args.projectId === 'b' ? 1 : 400);
    });
    const check = { seq: 0, checking: false, error: '', flagged: [] };
    await checkSyncLogHealth(check, invoke);
    expect(most).toBe(4);
    expect(invoke.mock.calls.filter(([c]) => c === 'sync_log_stats')).toHaveLength(6);
    expect(check.flagged.map((s) => s.project_name)).toEqual(['Alpha', 'd', 'f', 'Zed']);
    expect(check.error).toBe('Some log statistics could not be checked. Try again shortly.');
    expect(check.checking).toBe(false);
  });

  it('signed out: nothing is flagged and no project is asked', async () => {
    const invoke = vi.fn(async () => ({ signed_in: false }));
    const check = { seq: 0, checking: false, error: '', flagged: [stats('a', 'A', 400)] };
    await checkSyncLogHealth(check, invoke);
    expect(check.flagged).toEqual([]);
    expect(invoke).toHaveBeenCalledTimes(1);
  });
});
