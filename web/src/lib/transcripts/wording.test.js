import { describe, expect, test } from 'vitest';
import { actionLine, actionLines, formatBytes, readRuleUsage, taskRef, undoSummary } from './wording.js';
import { audioFileName, durationLabel, entryBadges, entryOutcome, localHistoryText, rerunTooltip, canUndo } from './entry.js';

const titles = new Map([['01HTASKAAAAAAAAAAAAAAAAAAA', 'Fix login']]);

describe('action lines', () => {
  test.each([
    [{ type: 'create_task', title: 'Buy milk', project: 'Home' }, "Created task 'Buy milk' in Home"],
    [
      { type: 'create_task', title: 'Ship', project: 'Work', priority: 'high', due_date: '2025-03-05' },
      "Created task 'Ship' in Work (high), due 2025-03-05"
    ],
    [{ type: 'create_task', title: 'Ship', project: 'Work', priority: 'normal' }, "Created task 'Ship' in Work"],
    [{ type: 'complete_task', task_id: '01HTASKAAAAAAAAAAAAAAAAAAA' }, "Completed task 'Fix login'"],
    [{ type: 'complete_task', task_id: '01HZZZZZZZZZ' }, 'Completed task 01HZZZZZ... (not available here)'],
    [{ type: 'complete_task' }, 'Completed task ?'],
    [{ type: 'move_project_to_folder', project: 'Home', folder: null }, "Moved 'Home' out to the sidebar root"],
    [{ type: 'add_dictionary', heard: 'vantoo', written: 'Vantu' }, "Dictionary: 'vantoo' is now written 'Vantu'"],
    [{ type: 'add_dictionary', heard: 'vantoo', written: null }, "Dictionary: learned 'vantoo'"],
    [{ type: 'set_reminder', task_id: null, offset: 'off' }, 'Turned off the reminder for ?'],
    [{ type: 'set_reminder', task_id: '01HTASKAAAAAAAAAAAAAAAAAAA', offset: '09:30' }, "Reminder for 'Fix login' 09:30"],
    [{ type: 'set_reminder', task_id: '01HTASKAAAAAAAAAAAAAAAAAAA', offset: '15m' }, "Reminder for 'Fix login' 15 minutes before"],
    [{ type: 'set_reminder', task_id: '01HTASKAAAAAAAAAAAAAAAAAAA', offset: 'soonish' }, "Reminder for 'Fix login' soonish"],
    [{ type: 'set_estimate', task_id: '01HTASKAAAAAAAAAAAAAAAAAAA', minutes: 90 }, "Estimated 'Fix login' at 1.5h"],
    [{ type: 'set_estimate', task_id: '01HTASKAAAAAAAAAAAAAAAAAAA', minutes: 45 }, "Estimated 'Fix login' at 45m"],
    [{ type: 'set_estimate', task_id: '01HTASKAAAAAAAAAAAAAAAAAAA' }, "Estimated 'Fix login' at 0m"],
    [{ type: 'propose_plan', lines: ['A', 'B', 'C'] }, 'Proposed a day plan (3 blocks): A · B ...'],
    [{ type: 'propose_plan', lines: ['A', 'B'] }, 'Proposed a day plan (2 blocks): A · B'],
    [{ type: 'propose_plan', lines: [] }, 'Proposed a day plan (0 blocks)'],
    [
      { type: 'link_tasks', from_task_id: '01HTASKAAAAAAAAAAAAAAAAAAA', to_title: 'Deploy', kind: 'blocks', link_id: 'l1' },
      "Linked: 'Fix login' blocks 'Deploy'"
    ],
    [{ type: 'link_tasks', from_title: 'A', to_title: 'B', kind: 'related', link_id: 'l1' }, "Linked as related: 'A' and 'B'"],
    [{ type: 'link_tasks', from_title: 'A', to_title: 'B', kind: 'blocks' }, "Link 'A' -> 'B' (blocks) - not applied"],
    [{ type: 'post_to_slack', channel: 'team', posted: false }, "Slack post to '#team' - FAILED, not sent"],
    [{ type: 'post_to_slack', channel: 'team' }, "Slack post to '#team' - not attempted"],
    [
      { type: 'create_calendar_event', title: 'Standup', date: '2025-03-05', start_time: '09:00', created: true },
      "Calendar event 'Standup' on 2025-03-05 at 09:00 (30m)"
    ],
    [
      { type: 'update_task', task_id: '01HTASKAAAAAAAAAAAAAAAAAAA', due_time: '10:00', append_details: 'x', title: 'T', repeat: null },
      "Updated task 'Fix login' (title, added details, time)"
    ],
    [{ type: 'update_task', task_id: '01HTASKAAAAAAAAAAAAAAAAAAA' }, "Updated task 'Fix login'"],
    [{ type: 'todo_add', list: 'Shopping' }, 'todo_add']
  ])('%o', (action, line) => {
    expect(actionLine(action, titles)).toBe(line);
  });

  test('the log as a whole: empty, [] and unreadable', () => {
    expect(actionLines(null, titles)).toEqual([]);
    expect(actionLines('[]', titles)).toEqual([]);
    for (const bad of ['{', '{"type":"x"}', '[{"type":1}]', '[null]']) expect(actionLines(bad, titles)).toEqual(['(unreadable actions log)']);
    expect(actionLines('[{"type":"create_project","name":"Home"}]', titles)).toEqual(["Created project 'Home'"]);
  });

  test('taskRef reads a plain object of titles too', () => {
    expect(taskRef('abc', { abc: 'Walk' })).toBe("'Walk'");
  });
});

describe('undoSummary', () => {
  const none = {
    tasks_deleted: [], tasks_reopened: [], projects_deleted: [], folders_deleted: [], details_trimmed: [],
    dictionary_removed: [], archives_reverted: [], skipped: [], links_removed: 0, estimates_reverted: 0, reminders_reverted: 0
  };
  test('nothing reversible', () => {
    expect(undoSummary(none)).toBe('Undone: nothing was reversible');
  });
  test('every part in order, then what was skipped', () => {
    const counts = {
      ...none,
      tasks_deleted: ['a'],
      tasks_reopened: ['Fix login', 'Walk'],
      projects_deleted: ['Home'],
      details_trimmed: ['x'],
      dictionary_removed: ['vantoo'],
      archives_reverted: ['unarchived Work'],
      links_removed: 2,
      reminders_reverted: 1,
      tasks_reverted: ['a', 'b'],
      todo_reverted: ['Removed Milk from Shopping'],
      skipped: ['folder Old was changed', 'x']
    };
    expect(undoSummary(counts)).toBe(
      'Undone: deleted 1 created task; reopened Fix login, Walk; removed project Home; trimmed appended details; ' +
        'forgot vantoo; unarchived Work; removed 2 links; restored 1 reminder; put back 2 task edits; ' +
        'removed milk from shopping. Not undone: folder Old was changed; x'
    );
  });
});

test.each([
  [0, '0 B'],
  [1000, '1000 B'],
  [1536, '2 KB'],
  [1572864, '1.5 MB'],
  [1024 ** 3 * 1.25, '1.25 GB'],
  [-1, '0 B'],
  [NaN, '0 B'],
  ['12', '0 B']
])('formatBytes %s', (n, text) => {
  expect(formatBytes(n)).toBe(text);
});

describe('readRuleUsage', () => {
  const rule = (id, extra = {}) => ({ id, revision: 1, instruction: 'Put groceries in Home', ...extra });
  const usage = (rules, extra = {}) => JSON.stringify({ version: 1, source: 'organizer', rules, ...extra });

  test('a valid usage keeps only id, revision and instruction', () => {
    expect(readRuleUsage(usage([rule('r1', { state: 'active' })]))).toEqual({
      version: 1,
      source: 'organizer',
      rules: [{ id: 'r1', revision: 1, instruction: 'Put groceries in Home' }]
    });
    expect(readRuleUsage(usage([]))).toEqual({ version: 1, source: 'organizer', rules: [] });
  });

  test.each([
    ['a repeated id', usage([rule('r1'), rule('r1')])],
    ['101 rules', usage(Array.from({ length: 101 }, (_, i) => rule(`r${i}`)))],
    ['revision 0', usage([rule('r1', { revision: 0 })])],
    ['501 code points', usage([rule('r1', { instruction: '😀'.repeat(501) })])],
    ['a control character', usage([rule('r1', { instruction: 'a\u0007b' })])],
    ['a blank instruction', usage([rule('r1', { instruction: '   ' })])],
    ['a bad id', usage([rule('r 1')])],
    ['version 2', usage([], { version: 2 })],
    ['another source', usage([], { source: 'user' })],
    ['not JSON', '{'],
    ['a list', '[]']
  ])('%s is no usage', (_, text) => {
    expect(readRuleUsage(text)).toBeNull();
  });

  test('500 code points outside the basic plane pass', () => {
    expect(readRuleUsage(usage([rule('r1', { instruction: '😀'.repeat(500) })]))?.rules).toHaveLength(1);
  });
});

describe('entry cards', () => {
  const entry = (extra) => ({
    id: 'c1', created_at: '2025-03-04 09:05:07', transcript: 'Buy milk', is_local: true, sync_state: 'local_only',
    input_kind: 'typed', actions_json: null, result_lines: [], can_undo: true, can_rerun: true, ...extra
  });

  test('durations, file names and badges', () => {
    expect(durationLabel(1234)).toBe('1.2s');
    expect(durationLabel(0)).toBe('0.0s');
    expect(audioFileName('2025-03-04 09:05:07')).toBe('capture-2025-03-04-09-05-07.wav');
    // The pipeline's own form: milliseconds and the zone letter do not reach the name.
    expect(audioFileName('2025-03-04T09:05:07.123Z')).toBe('capture-2025-03-04-09-05-07.wav');
    const badges = entryBadges(entry({ original_transcript: 'by milk', undone_at: 'x', total_ms: 0, input_kind: 'voice' }));
    expect(badges.map((b) => b.text)).toEqual(['on this device', 'edited', 'undone', '0.0s']);
    expect(badges[1].title).toBe('Original: by milk');
    expect(badges[2].warn).toBe(true);
  });

  test('the outcome in order of precedence', () => {
    expect(entryOutcome(entry({ actions_json: '[]' }), titles)).toEqual({ kind: 'text', text: 'No actions taken' });
    expect(entryOutcome(entry({ actions_json: 'oops' }), titles)).toEqual({ kind: 'lines', lines: ['(unreadable actions log)'] });
    expect(entryOutcome(entry({ can_rerun: false }), titles).text).toBe(
      'Decisions not recorded (captured before the decision log existed)'
    );
    expect(entryOutcome(entry({ error_message: 'boom' }), titles).text).toBe('No result was recorded for this attempt.');
    expect(entryOutcome(entry({}), titles).text).toBe('Not filed yet. Re-run AI to finish it.');
    expect(entryOutcome(entry({ result_lines: [{ tone: 'ok', text: 'Added' }], actions_json: '[]' }), titles)).toEqual({
      kind: 'lines',
      lines: ['Added']
    });
  });

  test('undo and re-run follow the applied actions', () => {
    const applied = entry({ actions_json: '[{"type":"create_project","name":"x"}]' });
    expect(canUndo(applied)).toBe(true);
    expect(rerunTooltip(applied)).toBe('Undo first, then Re-run applies fresh decisions');
    const undone = { ...applied, undone_at: '2025-03-04 10:00:00' };
    expect(canUndo(undone)).toBe(false);
    expect(rerunTooltip(undone)).toBe('Re-run the AI on this transcript (applies new decisions)');
    expect(canUndo({ ...applied, is_local: false })).toBe(false);
    expect(canUndo(entry({ actions_json: '[]' }))).toBe(false);
  });

  test('the import sentence for one and for several', () => {
    expect(localHistoryText(1, null)).toBe(
      "1 capture on this device isn't linked to an account. Import it into your signed-in account to include this history on your other devices. A platform that wasn't recorded stays unknown."
    );
    expect(localHistoryText(3, 'a@b.c')).toMatch(/^3 captures on this device aren't linked .* Import them into a@b\.c /);
  });
});
