import { describe, expect, test } from 'vitest';
import {
  dayStrip,
  dueBucket,
  dueSortKey,
  filterSummary,
  filterTasks,
  groupTasks,
  longDayLabel,
  openCountFor,
  projectPlacement,
  recentlyAddedHidden,
  scopeCopy,
  sidebarTree,
  tasksInView,
  upcomingTasks
} from './list.js';

let n = 0;
const task = (fields) => ({
  id: `t${++n}`,
  project_id: 'p1',
  project_name: 'Cardstock',
  title: 'Task',
  details: null,
  priority: 'normal',
  status: 'open',
  created_at: '2025-03-01 10:00:00',
  due_date: null,
  due_time: null,
  origin: 'manual',
  repeat: null,
  ...fields
});
const titles = (list) => list.map((t) => t.title);
const ALL = { priority: 'all', status: 'all', maker: 'all', search: '', sort: 'newest' };

describe('filtering and sorting', () => {
  test('the maker filter: me hides agents, agent keeps only theirs', () => {
    const tasks = [task({ title: 'Fix login' }), task({ title: 'Refactor sync', origin: 'mcp' }), task({ title: 'Voice', origin: null })];
    expect(titles(filterTasks(tasks, { ...ALL, maker: 'me' }))).toEqual(['Fix login', 'Voice']);
    expect(titles(filterTasks(tasks, { ...ALL, maker: 'agent' }))).toEqual(['Refactor sync']);
  });
  test('search looks in titles and details, trimmed and without case', () => {
    const tasks = [task({ title: 'Call Bob' }), task({ title: 'Other', details: 'ask BOB about it' }), task({ title: 'None' })];
    expect(titles(filterTasks(tasks, { ...ALL, search: '  bob ' }))).toEqual(['Call Bob', 'Other']);
  });
  test('newest with every status puts open tasks ahead; a status filter does not reorder', () => {
    const tasks = [
      task({ title: 'old open', created_at: '2025-03-01 09:00:00' }),
      task({ title: 'new done', created_at: '2025-03-02 09:00:00', status: 'done' }),
      task({ title: 'mid open', created_at: '2025-03-01 12:00:00' })
    ];
    expect(titles(filterTasks(tasks, ALL))).toEqual(['mid open', 'old open', 'new done']);
    expect(titles(filterTasks(tasks, { ...ALL, sort: 'oldest' }))).toEqual(['old open', 'mid open', 'new done']);
    expect(titles(filterTasks(tasks, { ...ALL, status: 'open' }))).toEqual(['mid open', 'old open']);
  });
  test('due order puts dates without a time after timed ones, and no date last; titles compare by locale', () => {
    expect(dueSortKey('2025-03-05', null)).toBe('2025-03-05T99:99');
    expect(dueSortKey(null, '09:00')).toBe('9999-99-99T99:99');
    const tasks = [task({ title: 'b', due_date: '2025-03-05' }), task({ title: 'a' }), task({ title: 'c', due_date: '2025-03-05', due_time: '08:00' })];
    expect(titles(filterTasks(tasks, { ...ALL, sort: 'due' }))).toEqual(['c', 'b', 'a']);
    const words = [task({ title: 'zebra' }), task({ title: 'Äpfel' }), task({ title: 'apple' })];
    expect(titles(filterTasks(words, { ...ALL, sort: 'title' }))).toEqual(['Äpfel', 'apple', 'zebra']);
  });
  test('the day scope keeps due tasks and repeating tasks whose rule falls that day', () => {
    const tasks = [
      task({ title: 'due', due_date: '2025-03-10' }),
      task({ title: 'weekly', due_date: '2025-03-03', repeat: 'weekly:mon;from=2025-03-03' }),
      task({ title: 'bad rule', due_date: '2025-03-10', repeat: 'whenever' })
    ];
    expect(titles(tasksInView(tasks, { kind: 'day', date: '2025-03-10' }, '2025-03-05'))).toEqual(['due', 'weekly', 'bad rule']);
    expect(titles(tasksInView(tasks, { kind: 'today' }, '2025-03-03'))).toEqual(['weekly']);
    expect(tasksInView(tasks, { kind: 'all' }, '2025-03-05')).toHaveLength(3);
  });
});

describe('groups and buckets', () => {
  const today = '2025-03-05';
  test.each([
    [{ due_date: null }, 'none'],
    [{ due_date: '2025-03-04' }, 'overdue'],
    [{ due_date: today, due_time: '09:00' }, 'overdue'],
    [{ due_date: today, due_time: '11:00' }, 'today'],
    [{ due_date: '2025-03-06' }, 'tomorrow'],
    [{ due_date: '2025-03-12' }, 'week'],
    [{ due_date: '2025-03-13' }, 'later'],
    [{ due_date: '2025-03-03', due_time: '08:00', repeat: 'weekly:wed;from=2025-03-03' }, 'today'],
    [{ due_date: '2025-03-01', repeat: 'daily;from=2025-03-01;x' }, 'overdue']
  ])('%j is %s at 10:00', (fields, bucket) => expect(dueBucket(task(fields), today, '10:00')).toBe(bucket));

  test('groups follow their own order and leave out empty ones', () => {
    const tasks = [task({ title: 'l', priority: 'low', due_date: '2025-03-20' }), task({ title: 'c', priority: 'critical', due_date: '2025-03-04' })];
    expect(groupTasks(tasks, 'priority', today, '10:00').map((g) => g.label)).toEqual(['critical', 'low']);
    expect(groupTasks(tasks, 'due', today, '10:00').map((g) => g.label)).toEqual(['Overdue', 'Later']);
    const projects = [task({ project_id: 'b', project_name: 'beta' }), task({ project_id: 'x', project_name: 'x' }), task({ project_id: 'a', project_name: 'Alpha' })];
    expect(groupTasks(projects, 'project', today, '10:00').map((g) => g.label)).toEqual(['Alpha', 'beta', 'Untitled project']);
    expect(groupTasks([], 'none', today, '10:00')).toEqual([]);
  });

  test('the filter summary', () => {
    expect(filterSummary({ status: 'open', priority: 'high', search: ' x ', grouping: 'due' })).toBe('Open tasks · high priority · Search active · Grouped by due');
    expect(filterSummary({ status: 'all', priority: 'all', search: '  ', grouping: 'none' })).toBe('Open and completed');
    expect(filterSummary({ status: 'done', priority: 'all', search: '', grouping: 'none' })).toBe('Completed tasks');
  });
});

describe('strip, upcoming and notices', () => {
  test('strip counts: due tasks without a rule, plus a rule on its days', () => {
    const tasks = [
      task({ due_date: '2025-03-03', repeat: 'weekly:mon;from=2025-03-03' }),
      task({ due_date: '2025-03-05' }),
      task({ due_date: '2025-03-10' })
    ];
    const strip = dayStrip(tasks, '2025-03-05');
    expect(strip.map((d) => d.count)).toEqual([1, 0, 0, 0, 0, 2, 0]);
    // A rule that is not valid counts by its due date.
    expect(dayStrip([task({ due_date: '2025-03-06', repeat: 'weekly:xyz;from=2025-03-03' })], '2025-03-05').map((d) => d.count)).toEqual([0, 1, 0, 0, 0, 0, 0]);
    expect(strip[5].label).toBe('Monday, March 10, 2 tasks match your filters');
    expect(strip[0].label).toBe('Wednesday, March 5, 1 task matches your filters');
    expect(longDayLabel('2025-03-03')).toBe('Monday, March 3');
  });
  test('upcoming: open tasks after the reference day, soonest first, at most three', () => {
    const tasks = [
      task({ title: 'same day', due_date: '2025-03-05' }),
      task({ title: 'done', due_date: '2025-03-06', status: 'done' }),
      task({ title: 'no date' }),
      task({ title: 'd9', due_date: '2025-03-09' }),
      task({ title: 'd7 late', due_date: '2025-03-07', due_time: '18:00' }),
      task({ title: 'd7', due_date: '2025-03-07', due_time: '08:00' }),
      task({ title: 'd8', due_date: '2025-03-08' })
    ];
    expect(titles(upcomingTasks(tasks, '2025-03-05'))).toEqual(['d7', 'd7 late', 'd8']);
    expect(titles(upcomingTasks(tasks, '2025-03-08'))).toEqual(['d9']);
  });
  test('the added notice: the newest task of the last ten minutes, only while it is hidden', () => {
    const now = Date.parse('2025-03-05T10:00:00Z');
    const fresh = task({ title: 'fresh', created_at: '2025-03-05 09:55:00' });
    const old = task({ title: 'old', created_at: '2025-03-05 09:49:00' });
    const future = task({ title: 'future', created_at: '2025-03-05 10:02:00' });
    expect(recentlyAddedHidden([old, fresh, future], [], now)).toBe(fresh);
    expect(recentlyAddedHidden([old, fresh], [fresh], now)).toBeNull();
    expect(recentlyAddedHidden([old], [], now)).toBeNull();
    // The window's own edges, and texts that are not of the form.
    const at = (created_at) => recentlyAddedHidden([task({ title: created_at, created_at })], [], now)?.title ?? null;
    expect(['2025-03-05 09:50:00', '2025-03-05 10:01:00', '2025-03-05 09:49:59', '2025-03-05 10:01:01'].map(at)).toEqual([
      '2025-03-05 09:50:00',
      '2025-03-05 10:01:00',
      null,
      null
    ]);
    expect(['2025-03-05T09:55:00', '2025-03-05 09:55', null].map(at)).toEqual([null, null, null]);
  });
  test('scope copy', () => {
    expect(scopeCopy(null, 'me')).toBe('all projects, made by you');
    expect(scopeCopy({ id: 'p', name: ' ' }, 'agent')).toBe('Untitled project, made by agents');
  });
});

describe('the sidebar tree', () => {
  const folders = [
    { id: 'f1', name: 'Clients', archived: false },
    { id: 'f2', name: 'Old', archived: true }
  ];
  test.each([
    [{ archived: false, folder_id: 'f1' }, 'folder'],
    [{ archived: false, folder_id: 'f2' }, 'root'],
    [{ archived: false, folder_id: 'gone' }, 'root'],
    [{ archived: true, folder_id: 'f2' }, 'underArchivedFolder'],
    [{ archived: true, folder_id: 'f1' }, 'archivedLoose'],
    [{ archived: true, folder_id: null }, 'archivedLoose']
  ])('%j is placed %s', (project, placement) => expect(projectPlacement(project, folders)).toBe(placement));

  test('counts follow the maker filter; marks show only when sharing is mixed', () => {
    const p = { open_count: 5, open_by_agent: 2 };
    expect(['all', 'me', 'agent'].map((m) => openCountFor(p, m))).toEqual([5, 3, 2]);
    const projects = [
      { id: 'a', folder_id: 'f1', archived: false, open_count: 2, open_by_agent: 0, shared_with_others: true },
      { id: 'b', folder_id: 'f1', archived: false, open_count: 1, open_by_agent: 1, shared_with_others: false },
      { id: 'c', folder_id: null, archived: true, open_count: 0, open_by_agent: 0, shared_with_others: false }
    ];
    const tree = sidebarTree(projects, folders, 'me');
    expect(tree.mixed).toBe(true);
    expect(tree.folders).toHaveLength(1);
    expect(tree.folders[0]).toMatchObject({ count: 2, sharedWork: true });
    expect(tree.archivedLoose.map((x) => x.id)).toEqual(['c']);
    expect(sidebarTree(projects.map((x) => ({ ...x, shared_with_others: true })), folders, 'me').folders[0].sharedWork).toBe(false);
  });
});
