import { describe, expect, test, vi } from 'vitest';
import {
  CHOOSE_PROJECT,
  draftFromTask,
  ESTIMATE_ERROR,
  estimateLabel,
  planSave,
  reminderChoices,
  reminderText,
  runInOrder,
  saveWithLearning,
  titleCorrection
} from './edit.js';
import { commentAuthor, commentTime, isMyComment } from './comments.js';

const TASK = {
  id: 't1',
  project_id: 'p1',
  project_name: 'Home',
  title: 'Call Ana',
  details: 'Ask about Friday',
  priority: 'normal',
  status: 'open',
  due_date: '2025-03-05',
  due_time: '10:00',
  estimate_minutes: 30,
  remind_offset: '15m'
};
const CHOICES = [
  { id: 'p1', name: 'Home', shared: false },
  { id: 'p2', name: 'Work', shared: false },
  { id: 'p3', name: 'Shared', shared: true, membership_role: 'viewer' }
];
const plan = (changes, task = TASK, ownerUid = null) =>
  planSave(task, { ...draftFromTask(task), ...changes }, { choices: CHOICES, ownerUid });

describe('planSave', () => {
  test('an unchanged draft sends nothing', () => {
    expect(plan({})).toEqual({ changes: [], correction: null });
  });

  test('every field changed comes in the fixed order', () => {
    const { changes } = plan({
      details: 'Bring the form\n\n  ',
      estimate: 90,
      remind_offset: 'off',
      due_date: '2025-03-06',
      priority: 'high',
      status: 'done',
      project_id: 'p2',
      title: ' Call Anna '
    });
    expect(changes).toEqual([
      ['rename_task', { taskId: 't1', title: 'Call Anna' }],
      ['move_task', { taskId: 't1', projectId: 'p2' }],
      ['set_task_status', { taskId: 't1', status: 'done' }],
      ['set_task_priority', { taskId: 't1', priority: 'high' }],
      ['set_task_due', { taskId: 't1', dueDate: '2025-03-06', dueTime: '10:00' }],
      ['set_task_reminder', { taskId: 't1', offset: 'off' }],
      ['set_task_estimate', { taskId: 't1', minutes: 90 }],
      ['set_task_details', { taskId: 't1', details: 'Bring the form' }]
    ]);
  });

  test.each([
    ['a cleared date takes the typed time with it', { due_date: '' }, ['set_task_due', { taskId: 't1', dueDate: null, dueTime: null }]],
    ['an emptied estimate sends null', { estimate: null }, ['set_task_estimate', { taskId: 't1', minutes: null }]],
    ['blank details send null', { details: ' \n\t ' }, ['set_task_details', { taskId: 't1', details: null }]],
    ['leading blanks of details stay', { details: '  - one\n- two\n' }, ['set_task_details', { taskId: 't1', details: '  - one\n- two' }]]
  ])('%s', (_, draft, change) => {
    expect(plan(draft).changes).toEqual([change]);
  });

  test.each([0, 1.5, -3, '2x'])('estimate %s is refused', (estimate) => {
    expect(plan({ estimate })).toEqual({ error: ESTIMATE_ERROR });
  });

  test('a project the user cannot edit is refused; the task keeps its own', () => {
    expect(plan({ project_id: 'p3' })).toEqual({ error: CHOOSE_PROJECT });
    expect(plan({ project_id: 'gone' })).toEqual({ error: CHOOSE_PROJECT });
  });

  test('a stored title with blanks around it is rewritten without a correction', () => {
    expect(plan({ title: 'Call Ana' }, { ...TASK, title: '  Call Ana ' })).toEqual({
      changes: [['rename_task', { taskId: 't1', title: 'Call Ana' }]],
      correction: null
    });
  });
});

describe('planSave after the task changed under the open form', () => {
  // Edit pressed on TASK; then another program wrote `since`; then the user typed `typed`.
  const NEWER = { due_date: '2025-04-01', due_time: '08:00', title: 'Call Ana (agent)', details: 'From the agent', priority: 'high' };
  test.each([
    [
      'fields the user left alone are not sent, whatever the task holds now',
      NEWER,
      { title: 'Call Anna', details: 'Mine' },
      [
        ['rename_task', { taskId: 't1', title: 'Call Anna' }],
        ['set_task_details', { taskId: 't1', details: 'Mine' }]
      ]
    ],
    ['an untouched form sends nothing', NEWER, {}, []],
    ['a typed time goes with the date as stored now', NEWER, { due_time: '17:30' }, [['set_task_due', { taskId: 't1', dueDate: '2025-04-01', dueTime: '17:30' }]]],
    ['a typed date goes with the time as stored now', NEWER, { due_date: '2025-05-02' }, [['set_task_due', { taskId: 't1', dueDate: '2025-05-02', dueTime: '08:00' }]]],
    ['a cleared date still clears the time', NEWER, { due_date: '' }, [['set_task_due', { taskId: 't1', dueDate: null, dueTime: null }]]],
    ['a changed field goes as typed: the later writer wins', NEWER, { priority: 'low' }, [['set_task_priority', { taskId: 't1', priority: 'low' }]]],
    // Pressed again after a save that stored the title and failed at the details.
    ['a save pressed again sends only what still differs', { title: 'Call Anna' }, { title: 'Call Anna', details: 'Mine' }, [['set_task_details', { taskId: 't1', details: 'Mine' }]]]
  ])('%s', (_, since, typed, changes) => {
    const filled = draftFromTask(TASK);
    const planned = planSave({ ...TASK, ...since }, { ...filled, ...typed }, { choices: CHOICES, ownerUid: null, filled });
    expect(planned.changes).toEqual(changes);
  });

  test('a title left alone teaches nothing though the task was renamed meanwhile', () => {
    const filled = draftFromTask(TASK);
    expect(planSave({ ...TASK, title: 'Call Anastasia' }, { ...filled, priority: 'high' }, { filled, ownerUid: 'u1' }).correction).toBeNull();
  });
});

test.each([
  ['signed out', null, { taskId: 't1', beforeTitle: 'Jon Smith', afterTitle: 'John Smith', ownerUid: null }],
  ['signed in', 'u1', { taskId: 't1', beforeTitle: 'Jon Smith', afterTitle: 'John Smith', ownerUid: 'u1' }],
  ['sign-in still loading', undefined, null]
])('titleCorrection %s', (_, uid, expected) => {
  expect(titleCorrection('t1', 'Jon Smith', 'John Smith', uid)).toEqual(expected);
  expect(titleCorrection('', 'Jon Smith', 'John Smith', uid)).toBeNull();
  expect(titleCorrection('t1', 'Jon Smith', '', uid)).toBeNull();
});

describe('saveWithLearning', () => {
  const correction = { taskId: 't1', beforeTitle: 'a', afterTitle: 'b', ownerUid: null };

  test('learns after the last change', async () => {
    const calls = [];
    const invoke = async (c) => calls.push(c);
    const learn = vi.fn(async () => 2);
    const run = () => runInOrder([['rename_task', {}], ['set_task_details', {}]], invoke, () => true);
    expect(await saveWithLearning(correction, run, () => true, learn)).toEqual({ learned: 2, learningError: null, current: true });
    expect(calls).toEqual(['rename_task', 'set_task_details']);
    expect(learn).toHaveBeenCalledWith(correction);
  });

  test('stops between changes once no longer current and learns nothing', async () => {
    const calls = [];
    let current = true;
    const invoke = async (c) => {
      calls.push(c);
      current = false;
    };
    const learn = vi.fn();
    const run = () => runInOrder([['rename_task', {}], ['move_task', {}]], invoke, () => current);
    expect(await saveWithLearning(correction, run, () => current, learn)).toMatchObject({ current: false });
    expect(calls).toEqual(['rename_task']);
    expect(learn).not.toHaveBeenCalled();
  });

  test('a failed change rejects without learning; a failed learning keeps the save', async () => {
    const learn = vi.fn();
    const failing = () => runInOrder([['rename_task', {}]], async () => Promise.reject('Task not found'), () => true);
    await expect(saveWithLearning(correction, failing, () => true, learn)).rejects.toBe('Task not found');
    expect(learn).not.toHaveBeenCalled();
    const refused = async () => Promise.reject('Learned spellings are full.');
    expect(await saveWithLearning(correction, async () => true, () => true, refused)).toEqual({
      learned: 0,
      learningError: 'Task saved. The spelling could not be learned: Learned spellings are full.',
      current: true
    });
  });
});

test('the view labels: estimate and reminder', () => {
  expect([estimateLabel(90), estimateLabel(60), estimateLabel(45), estimateLabel(0), estimateLabel(null)]).toEqual(['1.5h', '1h', '45m', null, null]);
  expect([reminderText('at'), reminderText('15m'), reminderText('45m'), reminderText('soonish')]).toEqual([
    'At the time it is due',
    '15 minutes before',
    '45 minutes before',
    'Reminder set on another device'
  ]);
  expect(reminderChoices('45m').at(-1)).toEqual({ value: '45m', label: '45 minutes before' });
  expect(reminderChoices('1h').some((o) => o.value === '45m')).toBe(false);
});

describe('comment rows', () => {
  test.each([
    ['no author', { author_id: null }, 'u1', 'You', true],
    ['no author, signed out', { author_id: null }, null, 'You', true],
    ['the user', { author_id: 'u1' }, 'u1', 'You', true],
    ['a member with an address', { author_id: 'u2', author_email: 'ana@example.com' }, 'u1', 'ana@example.com', false],
    ['a member without one', { author_id: 'u2' }, 'u1', 'Someone else', false],
    ['an author while signed out', { author_id: 'u1' }, null, 'Someone else', false]
  ])('%s', (_, comment, uid, author, mine) => {
    expect(commentAuthor(comment, uid)).toBe(author);
    expect(isMyComment(comment, uid)).toBe(mine);
  });

  test('the time: a clock time today, a date before, nothing unreadable', () => {
    const now = new Date(2025, 2, 5, 12, 0);
    const todayUtc = new Date(2025, 2, 5, 9, 5).toISOString().replace('T', ' ').slice(0, 19);
    expect(commentTime(todayUtc, now)).toMatch(/9:05/);
    expect(commentTime('2025-03-01T10:00:00Z', now)).toMatch(/Mar 1|1 Mar/);
    expect(commentTime('soon', now)).toBe('');
  });
});
