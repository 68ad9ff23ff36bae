// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { DeskState, PAGE_ROWS, PART_ABOVE, PART_ROWS, RELOAD_PACE_MS, TASK_GONE } from './desk.svelte.js';
import { DashboardUi } from './ui.svelte.js';
import { compareTasks } from './task_changes.js';
import { rankPaletteMatches } from '$lib/tasks/palette.js';
import { sidebarActions, OWNER_ONLY } from './sidebar.js';
import { createUpdateStatus, startActivityPings, startUpdatePolling } from './polling.js';
import { clampToViewport, menuKeyboard } from '../menus.js';

// A command transport that answers from `table` (a value, or a function of
// the arguments) and records every call; a deferred answer waits for release.
function fakeInvoke(table) {
  const calls = [];
  const invoke = vi.fn(async (name, args = {}) => {
    calls.push([name, args]);
    const answer = table[name];
    const value = typeof answer === 'function' ? answer(args) : answer;
    if (value instanceof Error) throw value.message;
    return value;
  });
  return { invoke, calls };
}
// A whole `list_task_changes` answer: these rows, stored in this order, and no mark.
const whole = (tasks, mark = null) => ({ mark, whole: true, tasks, order: tasks.map((_, i) => i + 1), removed: [] });
const deferred = () => {
  let resolve;
  let reject;
  const promise = new Promise((a, b) => ([resolve, reject] = [a, b]));
  return { promise, resolve, reject };
};

describe('the list state', () => {
  test('app_info defaults set the filters; today follows its zone', async () => {
    const { invoke } = fakeInvoke({
      app_info: { timezone: 'Asia/Tokyo', default_status: 'open', default_maker: 'all', default_sort: '', default_grouping: null }
    });
    const desk = new DeskState({ invoke, clock: () => Date.parse('2025-03-05T20:30:00Z') });
    await desk.readAppInfo(true);
    expect([desk.status, desk.maker, desk.sort, desk.grouping]).toEqual(['open', 'all', 'newest', 'none']);
    expect([desk.today, desk.now]).toEqual(['2025-03-06', '05:30']);
  });

  test('reload reads projects, folders, then tasks; an open task missing from them comes from get_task', async () => {
    const { invoke, calls } = fakeInvoke({
      list_projects: [{ id: 'p1', name: 'Cardstock' }],
      list_folders: [],
      list_task_changes: whole([{ id: 't1', title: 'new row' }]),
      get_task: ({ taskId }) => ({ id: taskId, title: 'fetched' })
    });
    const desk = new DeskState({ invoke });
    desk.selectedProjectId = 'p1';
    desk.openTask = { id: 't1', title: 'old row' };
    await desk.reloadLists();
    expect(desk.openTask.title).toBe('new row');
    desk.openTask = { id: 't9' };
    await desk.reloadLists();
    expect(desk.openTask.title).toBe('fetched');
    expect(calls.map(([c]) => c)).toEqual(['list_projects', 'list_folders', 'list_task_changes', 'list_projects', 'list_folders', 'list_task_changes', 'get_task']);
    expect(calls[2][1]).toEqual({ projectId: 'p1', since: null });
    expect(desk.knownTexts()).toEqual(['new row', 'Cardstock']);
  });

  test('an open task a reload no longer finds stays, marked gone, for the detail to keep its draft; it comes back unmarked', async () => {
    let rows = [];
    const { invoke } = fakeInvoke({ list_projects: [], list_folders: [], list_task_changes: () => whole(rows), get_task: () => null });
    const desk = new DeskState({ invoke });
    desk.openTask = { id: 't1', title: 'Call Ana' };
    await desk.reloadLists();
    expect([desk.openTask, desk.openTaskGone]).toEqual([{ id: 't1', title: 'Call Ana' }, true]);
    rows = [{ id: 't1', title: 'Call Ana again' }];
    await desk.reloadLists();
    expect([desk.openTask.title, desk.openTaskGone]).toEqual(['Call Ana again', false]);
    desk.openTask = { id: 't2' };
    expect(desk.openTaskGone).toBe(false);
  });

  test('a task brought back after its detail was marked gone and closed opens again', async () => {
    let stored = null;
    const { invoke } = fakeInvoke({ list_projects: [], list_folders: [], list_task_changes: () => whole([]), get_task: () => stored });
    const desk = new DeskState({ invoke });
    desk.openTask = { id: 't1', title: 'Buy bread' };
    await desk.reloadLists();
    expect(desk.openTaskGone).toBe(true);
    desk.openTask = null;
    // Undo in Transcripts brings it back; the user opens it from a row.
    stored = { id: 't1', title: 'Buy bread' };
    await desk.openTaskById('t1');
    expect([desk.openTask?.id, desk.openTaskGone, desk.openTaskError]).toEqual(['t1', false, '']);
  });

  test('the selected project deleted elsewhere selects all projects and says so', async () => {
    let projects = [{ id: 'p1', name: 'Home' }, { id: 'p2', name: 'Work' }];
    const { invoke, calls } = fakeInvoke({
      list_projects: () => projects,
      list_folders: [],
      list_task_changes: ({ projectId }) => whole(projectId === null ? [{ id: 'due-today', project_id: 'p1' }] : [])
    });
    const desk = new DeskState({ invoke });
    await desk.selectProject('p2');
    await desk.reloadLists();
    projects = [{ id: 'p1', name: 'Home' }];
    await desk.reloadLists();
    expect([desk.selectedProjectId, desk.tasks.map((t) => t.id)]).toEqual([null, ['due-today']]);
    expect(calls.filter(([c]) => c === 'list_task_changes').at(-1)[1]).toEqual({ projectId: null, since: null });
    expect(desk.note).toEqual({ kind: 'ok', text: "'Work' was deleted - showing all projects" });
    // The user's own delete, its reload come before its answer: no word of "elsewhere".
    desk.note = null;
    await desk.selectProject('p1');
    desk.deletingProject('p1');
    projects = [];
    await desk.reloadLists();
    expect([desk.selectedProjectId, desk.note]).toEqual([null, null]);
    desk.dispose();
  });

  test('a reload that joins a paged read follows the open task at once, not once the last page is in', async () => {
    const lastPage = deferred();
    const { invoke, calls } = fakeInvoke({
      list_projects: [{ id: 'big', open_count: PART_ABOVE + 1 }],
      list_folders: [],
      get_task: ({ taskId }) => (taskId === 'gone' ? null : { id: taskId, title: 'renamed' }),
      list_task_changes: ({ first, after, limit }) =>
        first ? { mark: null, whole: false, tasks: [], order: [], removed: [] } : limit && after ? lastPage.promise : { mark: 'm1', whole: false, tasks: [], order: [], removed: [], next: 'x' }
    });
    const desk = new DeskState({ invoke });
    desk.selectedProjectId = 'big';
    const paging = desk.reloadLists();
    await vi.waitFor(() => expect(calls.some(([, a]) => a.after)).toBe(true));
    desk.openTask = { id: 'gone', title: 'Call Ana' };
    const joined = desk.reloadLists();
    await vi.waitFor(() => expect(desk.openTaskGone).toBe(true));
    expect(desk.partial).toBe(true);
    lastPage.resolve({ mark: 'm1', whole: false, tasks: [], order: [], removed: [], next: null });
    await Promise.all([paging, joined]);
    expect([desk.partial, desk.openTaskGone]).toEqual([false, true]);
  });

  test("a reload's tasks answering after a newer project choice are dropped", async () => {
    const slow = deferred();
    const asked = [];
    const invoke = async (name, { projectId } = {}) => {
      if (name === 'list_projects') return [{ id: 'p1' }, { id: 'p2' }];
      if (name !== 'list_task_changes') return [];
      asked.push(projectId);
      return projectId === 'p1' ? slow.promise : whole([{ id: `${projectId}-task` }]);
    };
    const desk = new DeskState({ invoke });
    desk.selectedProjectId = 'p1';
    const reload = desk.reloadLists();
    await vi.waitFor(() => expect(asked).toEqual(['p1']));
    await desk.selectProject('p2');
    slow.resolve(whole([{ id: 'p1-task' }]));
    await reload;
    expect([desk.selectedProjectId, desk.tasks]).toEqual(['p2', [{ id: 'p2-task' }]]);
  });

  test('a failed selection puts the previous project back and shows the error', async () => {
    const { invoke } = fakeInvoke({ list_task_changes: ({ projectId }) => (projectId === 'bad' ? new Error('No such project') : whole([{ id: 'x' }])) });
    const desk = new DeskState({ invoke });
    await desk.selectProject('p1');
    await desk.selectProject('bad');
    expect(desk.selectedProjectId).toBe('p1');
    expect(desk.loadError).toBe('No such project');
    await desk.selectProject(null);
    expect([desk.selectedProjectId, desk.loadError]).toEqual([null, '']);
  });

  test.each([
    ['a page of its whole list', ({ first, limit, after }) => (first || (limit && !after) ? 'rows' : limit ? 'late' : 'rows')],
    ['its first rows', ({ first }) => (first ? 'late' : 'rows')]
  ])("a large project's choice whose %s fails after a newer choice leaves the newer list without an error", async (_, which) => {
    const late = deferred();
    const { invoke } = fakeInvoke({
      list_projects: [{ id: 'big', open_count: PART_ABOVE + 1 }, { id: 'small', open_count: 1 }],
      list_folders: [],
      list_task_changes: (args) =>
        args.projectId === 'small'
          ? whole([{ id: 'mine' }], 'm1')
          : which(args) === 'late'
            ? late.promise
            : { mark: 'm0', whole: false, tasks: [{ id: 'big-1' }], order: [1], removed: [], next: 'big-1' }
    });
    const desk = new DeskState({ invoke });
    desk.projects = [{ id: 'big', open_count: PART_ABOVE + 1 }, { id: 'small', open_count: 1 }];
    const big = desk.selectProject('big');
    await vi.waitFor(() => expect(invoke.mock.calls.some(([, a]) => which(a ?? {}) === 'late' && a.projectId === 'big')).toBe(true));
    await desk.selectProject('small');
    late.reject(new Error('database is locked'));
    await big;
    expect([desk.selectedProjectId, desk.tasks, desk.partial, desk.loadError]).toEqual(['small', [{ id: 'mine' }], false, '']);
  });

  test('reloads follow the mark of the shown list; a choice, a null mark or a failure read it whole again', async () => {
    const task = (id, created, title = id) => ({ id, title, status: 'open', created_at: `2025-03-0${created}` });
    const answers = [];
    const { invoke, calls } = fakeInvoke({ list_projects: [{ id: 'p1' }], list_folders: [], list_task_changes: () => answers.shift() });
    const desk = new DeskState({ invoke });
    const since = () => calls.filter(([c]) => c === 'list_task_changes').map(([, a]) => [a.projectId, a.since]);
    const ids = () => desk.tasks.map((t) => t.id).join(' ');

    answers.push(whole([task('b', 2), task('a', 1)], 'm1'));
    await desk.selectProject('p1');
    desk.openTask = desk.tasks[1];
    answers.push({ mark: 'm2', whole: false, tasks: [task('a', 1, 'renamed'), task('c', 3)], order: [2, 3], removed: ['b'] });
    await desk.reloadLists();
    expect([ids(), desk.openTask.title]).toEqual(['c a', 'renamed']);
    // Nothing changed: still a new array, the stamp the other views reload on.
    const before = desk.tasks;
    answers.push({ mark: 'm3', whole: false, tasks: [], order: [], removed: [] });
    await desk.reloadLists();
    expect([ids(), desk.tasks === before]).toEqual(['c a', false]);
    answers.push(whole([task('z', 1)], null));
    await desk.reloadLists();
    answers.push(whole([task('z', 1)], 'm4'));
    await desk.reloadLists();
    answers.push(new Error('Database is locked'));
    await desk.reloadOrShow();
    expect([ids(), desk.loadError]).toEqual(['z', 'Database is locked']);
    answers.push(whole([task('y', 1)], 'm5'));
    await desk.reloadLists();
    // A reload while another project's list is on its way: p1's mark does not follow it.
    const choice = deferred();
    answers.push(choice.promise, whole([task('q', 1)], 'm6'));
    const choosing = desk.selectProject(null);
    await desk.reloadLists();
    choice.resolve(whole([], 'late'));
    await choosing;
    answers.push({ mark: 'm7', whole: false, tasks: [], order: [], removed: [] });
    await desk.reloadLists();
    expect(ids()).toBe('q');
    // Rows put in from elsewhere are not what the mark describes.
    desk.tasks = [task('x', 1)];
    answers.push(whole([], 'm8'));
    await desk.reloadLists();
    expect(since()).toEqual([
      ['p1', null], ['p1', 'm1'], ['p1', 'm2'], ['p1', 'm3'], ['p1', null], ['p1', 'm4'], ['p1', null], [null, null], [null, null], [null, 'm6'], [null, null]
    ]);
  });

  test('a reload answered after a newer one leaves the newer mark and rows', async () => {
    const slow = deferred();
    const answers = [whole([{ id: 'a' }], 'm1'), slow.promise, { mark: 'm3', whole: false, tasks: [{ id: 'b' }], order: [2], removed: ['a'] }];
    const { invoke, calls } = fakeInvoke({ list_projects: [{ id: 'p1' }], list_folders: [], list_task_changes: () => answers.shift() });
    const desk = new DeskState({ invoke });
    await desk.selectProject('p1');
    const late = desk.reloadLists();
    await vi.waitFor(() => expect(calls).toHaveLength(4));
    await desk.reloadLists();
    slow.resolve({ mark: 'm2', whole: false, tasks: [{ id: 'late' }], order: [9], removed: [] });
    await late;
    expect(desk.tasks).toEqual([{ id: 'b' }]);
    answers.push(whole([]));
    await desk.reloadLists();
    expect(desk.tasks).toEqual([]);
    expect(calls.filter(([c]) => c === 'list_task_changes').map(([, a]) => a.since)).toEqual([null, 'm1', 'm1', 'm3']);
  });

  test('a reload whose projects come back after a newer reload\'s leaves the newer lists, and ends with it', async () => {
    const stale = deferred();
    const projects = [stale.promise, [{ id: 'p1', name: 'Home' }]];
    const { invoke } = fakeInvoke({ list_projects: () => projects.shift(), list_folders: [], list_task_changes: whole([]) });
    const desk = new DeskState({ invoke });
    const first = desk.reloadLists();
    await desk.reloadLists();
    stale.resolve([]);
    await first;
    expect(desk.projects).toEqual([{ id: 'p1', name: 'Home' }]);
  });

  test.each(['list_projects', 'list_folders', 'list_task_changes'])(
    'a reload whose %s fails after a newer reload succeeded leaves the newer lists, and ends with it',
    async (late) => {
      const stale = deferred();
      const first = { list_projects: true, list_folders: true, list_task_changes: true };
      const answer = (name, value) => () => {
        if (name !== late || !first[name]) return value;
        first[name] = false;
        return stale.promise;
      };
      const { invoke } = fakeInvoke({
        list_projects: answer('list_projects', [{ id: 'p1', name: 'Home' }]),
        list_folders: answer('list_folders', []),
        list_task_changes: answer('list_task_changes', whole([{ id: 'fresh' }]))
      });
      const desk = new DeskState({ invoke });
      const older = desk.reloadOrShow();
      await vi.waitFor(() => expect(first[late]).toBe(false));
      await desk.reloadOrShow();
      stale.reject(new Error('database is locked'));
      await older;
      expect([desk.loadError, desk.projects, desk.tasks]).toEqual(['', [{ id: 'p1', name: 'Home' }], [{ id: 'fresh' }]]);
    }
  );

  test("a reload's task read failing after a newer project choice leaves that project's list", async () => {
    const slow = deferred();
    const asked = [];
    const invoke = async (name, { projectId } = {}) => {
      if (name === 'list_projects') return [{ id: 'p1' }, { id: 'p2' }];
      if (name !== 'list_task_changes') return [];
      asked.push(projectId);
      return projectId === 'p1' ? slow.promise : whole([{ id: `${projectId}-task` }]);
    };
    const desk = new DeskState({ invoke });
    desk.selectedProjectId = 'p1';
    const reload = desk.reloadOrShow();
    await vi.waitFor(() => expect(asked).toEqual(['p1']));
    await desk.selectProject('p2');
    slow.reject(new Error('database is locked'));
    await reload;
    expect([desk.loadError, desk.selectedProjectId, desk.tasks]).toEqual(['', 'p2', [{ id: 'p2-task' }]]);
  });

  test('a large list the page holds nothing of shows its first rows while the whole list is read in pages; a small one is read whole', async () => {
    const rows = [{ id: 'a' }, { id: 'b' }];
    let lastPage = deferred();
    let open = PART_ABOVE + 1;
    const { invoke, calls } = fakeInvoke({
      list_projects: () => [{ id: 'p1', open_count: open }, { id: 'p2', open_count: 1 }],
      list_folders: [],
      list_task_changes: ({ first, since, after, limit }) =>
        first
          ? { mark: null, whole: false, tasks: rows.slice(0, 1), order: [1], removed: [] }
          : limit
            ? after
              ? lastPage.promise
              : { mark: 'm1', whole: false, tasks: rows.slice(0, 1), order: [1], removed: [], next: 'a' }
            : since
              ? { mark: 'm2', whole: false, tasks: [], order: [], removed: [] }
              : whole(rows, 'm3')
    });
    const page2 = { mark: 'm1', whole: false, tasks: rows.slice(1), order: [2], removed: [], next: null };
    const reads = () => calls.filter(([c]) => c === 'list_task_changes').map(([, a]) => a);
    const desk = new DeskState({ invoke });
    const first = desk.reloadLists();
    await vi.waitFor(() => expect(reads()).toHaveLength(3));
    expect([desk.partial, desk.tasks]).toEqual([true, [{ id: 'a' }]]);
    // A reload while the pages are on their way joins them: no page is read again.
    const second = desk.reloadLists();
    await vi.waitFor(() => expect(calls.filter(([c]) => c === 'list_folders')).toHaveLength(2));
    expect(reads()).toHaveLength(3);
    lastPage.resolve(page2);
    await Promise.all([first, second]);
    expect([desk.partial, desk.tasks]).toEqual([false, rows]);
    await desk.reloadLists();
    // Another large project: its first rows, then its pages; a small one: the whole list only.
    lastPage = deferred();
    lastPage.resolve(page2);
    await desk.selectProject('p1');
    await desk.selectProject('p2');
    open = 10;
    await desk.reloadLists();
    await desk.selectProject(null);
    const pages = (projectId) => [
      { projectId, limit: PAGE_ROWS },
      { projectId, after: 'a', limit: PAGE_ROWS },
      { projectId, since: 'm1' }
    ];
    expect(reads()).toEqual([
      { projectId: null, since: null, first: PART_ROWS },
      ...pages(null),
      { projectId: null, since: 'm2' },
      { projectId: 'p1', since: null, first: PART_ROWS },
      ...pages('p1'),
      { projectId: 'p2', since: null },
      { projectId: 'p2', since: 'm3' },
      { projectId: null, since: null }
    ]);
    expect(desk.partial).toBe(false);
  });

  test('writes made while pages are read end in the list, and until the last page the first rows stay shown', async () => {
    const row = (id, created_at, extra = {}) => ({ id, status: 'open', created_at, ...extra });
    const page = (tasks, next, mark) => ({ mark, whole: false, tasks, order: tasks.map((t) => t.id.charCodeAt(0)), removed: [], next });
    // Each page is in list order within itself; their ids run a-c, d-f.
    const pages = {
      '': page([row('c', '2025-03-03'), row('a', '2025-03-01'), row('b', '2025-01-01', { status: 'done' })], 'c', 'm1'),
      // A later page's mark is later: following from it would lose the writes made before it.
      c: page([row('f', '2025-03-06'), row('e', '2025-03-02'), row('d', '2025-02-01')], null, 'm9')
    };
    const held = deferred();
    const { invoke, calls } = fakeInvoke({
      list_projects: [{ id: 'big', open_count: PART_ABOVE + 1 }],
      list_folders: [],
      list_task_changes: ({ first, since, after, limit }) =>
        first
          ? { mark: null, whole: false, tasks: [row('f', '2025-03-06')], order: [102], removed: [] }
          : limit
            ? after
              ? held.promise
              : pages['']
            : // Written while the pages were read: "a" renamed, "d" deleted, "0" added, "e" done.
              {
                mark: 'm2',
                whole: false,
                tasks: [row('0', '2025-03-04'), row('a', '2025-03-01', { title: 'renamed' }), row('e', '2025-03-02', { status: 'done' })],
                order: [48, 97, 101],
                removed: ['d']
              }
    });
    const desk = new DeskState({ invoke });
    desk.selectedProjectId = 'big';
    const loading = desk.reloadLists();
    await vi.waitFor(() => expect(calls.filter(([c]) => c === 'list_task_changes')).toHaveLength(3));
    // Mid-way the list is still its first rows, marked as partial: no count, search or empty card reads it as whole.
    expect([desk.partial, desk.tasks.map((t) => t.id)]).toEqual([true, ['f']]);
    held.resolve(pages.c);
    await loading;
    expect(desk.partial).toBe(false);
    expect(desk.tasks.map((t) => t.id)).toEqual(['f', '0', 'c', 'a', 'e', 'b']);
    expect(desk.tasks.find((t) => t.id === 'a').title).toBe('renamed');
    expect(calls.at(-1)[1]).toEqual({ projectId: 'big', since: 'm1' });
  });

  test("a paged list's rows are ready for the palette as they land: its first search lower-cases only the query", async () => {
    const page = (ids, next) => ({ mark: 'm1', whole: false, tasks: ids.map((id) => ({ id, title: `Plan ${id}`, details: 'Notes' })), order: ids.map((_, i) => i), removed: [], next });
    const { invoke } = fakeInvoke({
      list_projects: [{ id: 'big', open_count: PART_ABOVE + 1 }],
      list_folders: [],
      list_task_changes: ({ first, since, after, limit }) =>
        first ? page(['x'], null) : limit ? (after ? page(['c', 'd'], null) : page(['a', 'b'], 'b')) : since ? page([], null) : whole([])
    });
    const desk = new DeskState({ invoke });
    desk.selectedProjectId = 'big';
    await desk.reloadLists();
    expect(desk.tasks.map((t) => t.id).sort()).toEqual(['a', 'b', 'c', 'd']);
    const lower = vi.spyOn(String.prototype, 'toLowerCase');
    try {
      expect(rankPaletteMatches('PLAN C', desk.tasks).map((t) => t.id)).toEqual(['c']);
      expect(lower).toHaveBeenCalledTimes(1);
    } finally {
      lower.mockRestore();
    }
  });

  test('a list read in pages while the store changes after every page becomes whole, every write in it, each page read once', async () => {
    // A store of one large project: rows by id, each with its storage position and the number of the write that last touched it.
    let written = 0;
    let position = 0;
    const rows = new Map();
    const gone = new Map();
    const put = (task) => rows.set(task.id, { task, order: rows.get(task.id)?.order ?? ++position, at: ++written });
    const drop = (id) => rows.delete(id) && gone.set(id, ++written);
    for (let i = 0; i < 60; i++) put({ id: `t${String(i).padStart(3, '0')}`, title: `task ${i}`, status: i % 7 ? 'open' : 'done', created_at: `2025-03-01 10:${String(i % 60).padStart(2, '0')}:00` });
    const inOrder = (entries) => entries.sort((a, b) => compareTasks(a.task, a.order, b.task, b.order));
    const answer = (entries, extra) => ({ whole: false, tasks: entries.map((e) => e.task), order: entries.map((e) => e.order), removed: [], ...extra });
    const PAGE = 5;
    let pageReads = 0;
    const reloads = [];
    const desk = new DeskState({
      invoke: async (name, { first, since, after, limit } = {}) => {
        if (name === 'list_projects') return [{ id: 'big', open_count: PART_ABOVE + 1 }];
        if (name === 'list_folders') return [];
        if (name !== 'list_task_changes') return null;
        const mark = `m${written}`;
        if (first) return answer(inOrder([...rows.values()]).slice(0, first), { mark: null });
        if (limit) {
          pageReads++;
          const ids = [...rows.keys()].sort().filter((id) => after == null || id > after);
          const page = answer(inOrder(ids.slice(0, PAGE).map((id) => rows.get(id))), { mark, next: ids.length > PAGE ? ids[PAGE - 1] : null });
          // Another program writes after every page, and its store-changed starts a reload.
          if (pageReads < 200) {
            const n = pageReads;
            const ids = [...rows.keys()].sort();
            if (n % 4 === 0) put({ id: `a${n}`, title: `added ${n}`, status: 'open', created_at: `2025-03-02 09:00:${String(n % 60).padStart(2, '0')}` });
            if (n % 4 === 1) put({ ...rows.get(ids[n % ids.length]).task, title: `renamed ${n}` });
            if (n % 4 === 2) drop(ids[(n * 3) % ids.length]);
            if (n % 4 === 3) put({ ...rows.get(ids.at(-1)).task, status: 'done' });
            reloads.push(desk.reloadLists());
          }
          return page;
        }
        const n = Number(String(since).slice(1));
        if (!since) return { ...answer(inOrder([...rows.values()])), mark, whole: true };
        const changed = inOrder([...rows.values()].filter((e) => e.at > n));
        return answer(changed, { mark, removed: [...gone].filter(([, at]) => at > n).map(([id]) => id) });
      }
    });
    desk.selectedProjectId = 'big';
    await desk.reloadLists();
    while (reloads.length) await reloads.shift();
    const expected = inOrder([...rows.values()]).map((e) => e.task);
    expect(desk.partial).toBe(false);
    expect(desk.tasks).toEqual(expected);
    // 60 rows in pages of 5, each read once, with a write and a reload after every one.
    expect(pageReads).toBeLessThanOrEqual(12);
  });

  test('a list whose pages cannot be followed is read whole', async () => {
    const { invoke, calls } = fakeInvoke({
      list_projects: [{ id: 'big', open_count: PART_ABOVE + 1 }],
      list_folders: [],
      list_task_changes: ({ first, limit }) =>
        first || limit ? { mark: null, whole: false, tasks: [{ id: 'a' }], order: [1], removed: [], next: 'a' } : whole([{ id: 'a' }, { id: 'b' }])
    });
    const desk = new DeskState({ invoke });
    desk.selectedProjectId = 'big';
    await desk.reloadLists();
    expect(desk.tasks.map((t) => t.id)).toEqual(['a', 'b']);
    expect(calls.filter(([c]) => c === 'list_task_changes').map(([, a]) => a)).toEqual([
      { projectId: 'big', since: null, first: PART_ROWS },
      { projectId: 'big', limit: PAGE_ROWS },
      { projectId: 'big', since: null }
    ]);
  });

  test("a large project whose whole list fails after its first rows puts the previous project's rows back", async () => {
    const { invoke } = fakeInvoke({
      list_projects: [{ id: 'big', open_count: PART_ABOVE + 1 }, { id: 'p1', open_count: 1 }],
      list_folders: [],
      list_task_changes: ({ projectId, first }) =>
        projectId !== 'big' ? whole([{ id: 'mine' }], 'm1') : first ? { mark: null, whole: false, tasks: [{ id: 'big-1' }], order: [1], removed: [] } : new Error('database is locked')
    });
    const desk = new DeskState({ invoke });
    desk.selectedProjectId = 'p1';
    await desk.reloadLists();
    await desk.selectProject('big');
    expect([desk.selectedProjectId, desk.tasks, desk.partial, desk.loadError]).toEqual(['p1', [{ id: 'mine' }], false, 'database is locked']);
  });

  test('only the newest open request counts; a gone task and a failure say so', async () => {
    const slow = deferred();
    const desk = new DeskState({
      invoke: async (name, { taskId }) => (taskId === 'slow' ? slow.promise : taskId === 'gone' ? null : taskId === 'err' ? Promise.reject('Disk full') : { id: taskId })
    });
    const first = desk.openTaskById('slow');
    await desk.openTaskById('fast');
    slow.resolve({ id: 'slow' });
    await first;
    expect(desk.openTask.id).toBe('fast');
    await desk.openTaskById('gone');
    expect(desk.openTaskError).toBe(TASK_GONE);
    await desk.openTaskById('err');
    expect(desk.openTaskError).toBe("Couldn't open that task. Disk full");
    desk.openTask = null;
    await desk.openTaskById('other', true);
    expect(desk.openTask).toBeNull();
  });

  test('the newest firebase_status answer wins, a failed newest leaves none', async () => {
    const answers = [deferred(), deferred()];
    let i = 0;
    const desk = new DeskState({ invoke: () => answers[i++].promise });
    const a = desk.readAuthStatus();
    const b = desk.readAuthStatus();
    answers[1].reject('offline');
    answers[0].resolve({ signed_in: true });
    await Promise.all([a, b]);
    expect(desk.authStatus).toBeNull();
  });
});

describe('timers', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test('a note lasts 5,000 ms after the last one', () => {
    const desk = new DeskState({ invoke: async () => null });
    desk.showSidebarNote('ok', 'one');
    vi.advanceTimersByTime(4000);
    desk.showSidebarNote('err', 'two');
    vi.advanceTimersByTime(4000);
    expect(desk.note).toEqual({ kind: 'err', text: 'two' });
    vi.advanceTimersByTime(1000);
    expect(desk.note).toBeNull();
  });

  test('while a run holds the pace, every store change is followed by a reload, at most one per 2,000 ms; after it, at once', async () => {
    const starts = [];
    const invoke = async (name) => {
      if (name === 'list_projects') starts.push(Date.now());
      // A reload takes 700 ms, so events also come while one is under way.
      if (name === 'list_task_changes') await new Promise((resolve) => setTimeout(resolve, 700));
      return name === 'list_task_changes' ? whole([]) : [];
    };
    const desk = new DeskState({ invoke });
    const endPace = desk.holdReloadPace();
    const events = [];
    for (let i = 0; i < 100; i++) {
      events.push(Date.now());
      desk.storeChanged();
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(RELOAD_PACE_MS + 1000);
    // Ten seconds of events: five or six reloads, not a hundred.
    expect(starts.length).toBeLessThanOrEqual(6);
    for (let i = 1; i < starts.length; i++) expect(starts[i] - starts[i - 1]).toBeGreaterThanOrEqual(RELOAD_PACE_MS);
    expect(starts.at(-1)).toBeGreaterThan(events.at(-1));
    endPace();
    const before = starts.length;
    desk.storeChanged();
    desk.storeChanged();
    await vi.advanceTimersByTimeAsync(0);
    expect(starts.length).toBe(before + 2);
    await vi.advanceTimersByTimeAsync(1000);
    desk.dispose();
  });

  test('touched at once, then at most once per 2,000 ms of activity', () => {
    let now = 0;
    const { invoke, calls } = fakeInvoke({ touched: null });
    const stop = startActivityPings(window, invoke, () => now);
    for (let k = 0; k < 50; k++) {
      now += 30;
      window.dispatchEvent(new Event('mousemove'));
    }
    expect(calls).toHaveLength(1);
    now = 2000;
    window.dispatchEvent(new Event('keydown'));
    expect(calls).toHaveLength(2);
    stop();
    now = 10000;
    window.dispatchEvent(new Event('keydown'));
    expect(calls).toHaveLength(2);
  });

  test('update polling: shared while in flight, 30 s apart unless "online", never while hidden', async () => {
    let now = 100000;
    const pending = [];
    const invoke = vi.fn(() => {
      const d = deferred();
      pending.push(d);
      return d.promise;
    });
    const seen = [];
    const status = createUpdateStatus(invoke, { onStatus: (s) => seen.push(s), onError: (e) => seen.push(`error: ${e}`) }, () => now);
    expect(status.refresh()).toBe(status.refresh());
    pending[0].resolve({ available: '1.0.75' });
    await status.refresh();

    let hidden = false;
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
    const stop = startUpdatePolling(window, status, () => now);
    expect(invoke).toHaveBeenCalledTimes(1); // within 30 s of the last start
    now += 31000;
    hidden = true;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(invoke).toHaveBeenCalledTimes(1);
    hidden = false;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(invoke).toHaveBeenCalledTimes(2);
    pending[1].reject('feed down');
    await status.refresh();
    now += 1000;
    window.dispatchEvent(new Event('focus'));
    await Promise.resolve();
    window.dispatchEvent(new Event('online'));
    expect(invoke).toHaveBeenCalledTimes(3);
    stop();
    await vi.waitFor(() => expect(seen).toEqual([{ available: '1.0.75' }, 'error: feed down']));
    delete document.visibilityState;
  });
});

describe('sidebar actions', () => {
  const owned = { id: 'p1', name: 'Cardstock', shared: false, folder_id: null };
  const editorOnly = { id: 'p2', name: 'Theirs', shared: true, can_edit: true, membership_role: 'editor' };
  function setup(table) {
    const { invoke, calls } = fakeInvoke(table);
    const desk = new DeskState({ invoke });
    const ui = new DashboardUi({ invoke });
    desk.projects = [owned, editorOnly];
    desk.folders = [{ id: 'f1', name: 'Clients', archived: false, shared: true }];
    return { desk, ui, calls, actions: sidebarActions(desk, ui, invoke) };
  }
  const move = (actions, p) => actions.moveTo(p, 'f1');

  test('a move that would share: owner asked, others refused, a failed check noted', async () => {
    let s = setup({ folder_shares_on_drop: true, set_project_folder: null });
    await move(s.actions, editorOnly);
    expect(s.desk.note.text).toBe(OWNER_ONLY);
    await move(s.actions, owned);
    expect(s.ui.shareQuestion).toMatchObject({ folderId: 'f1', projectId: 'p1', projectName: 'Cardstock' });
    expect(s.calls.filter(([c]) => c === 'set_project_folder')).toEqual([]);
    await s.actions.confirmShareMove();
    expect(s.calls.filter(([c]) => c === 'set_project_folder')).toEqual([['set_project_folder', { projectId: 'p1', folderId: 'f1' }]]);

    s = setup({ folder_shares_on_drop: new Error('Offline'), set_project_folder: null });
    await move(s.actions, owned);
    expect(s.desk.note).toEqual({ kind: 'err', text: "Couldn't check whether this move would share the project. Offline" });
    s.desk.dispose();
  });

  test('renames: an empty project name sends nothing, an empty folder name reaches the back end', async () => {
    const s = setup({ rename_folder: new Error('Folder name cannot be empty'), list_projects: [], list_folders: [], list_task_changes: whole([]) });
    expect(await s.actions.renameProject(owned, '   ')).toBeNull();
    expect(await s.actions.renameProject(editorOnly, 'x')).toBeNull();
    expect(await s.actions.renameFolder({ id: 'f1', name: 'Clients' }, '')).toBe('Folder name cannot be empty');
    expect(s.calls.map(([c]) => c)).toEqual(['rename_project', 'list_projects', 'list_folders', 'list_task_changes', 'rename_folder']);
  });

  test('deleting takes two clicks and notes the number of tasks', async () => {
    const s = setup({ delete_project: 1 });
    s.ui.openMenu('project', 'p1', 0, 0);
    await s.actions.deleteProject(owned);
    expect([s.ui.menuArmed, s.calls.length]).toEqual([true, 0]);
    await s.actions.deleteProject(owned);
    expect(s.ui.menu).toBeNull();
    expect(s.desk.note.text).toBe("Deleted 'Cardstock' (1 task)");
    s.desk.dispose();
  });
});

describe('menus', () => {
  test('arrows wrap over enabled items, Home and End; the focus goes back on close', () => {
    document.body.innerHTML = `<button id="before">b</button><div id="m">
      <button role="menuitem">one</button><button role="menuitem" disabled>off</button><button role="menuitem">two</button></div>`;
    const before = document.getElementById('before');
    before.focus();
    const menu = document.getElementById('m');
    const end = menuKeyboard(menu);
    const [one, , two] = menu.querySelectorAll('button');
    expect(document.activeElement).toBe(one);
    const key = (k) => document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
    key('ArrowDown');
    expect(document.activeElement).toBe(two);
    key('ArrowDown');
    expect(document.activeElement).toBe(one);
    key('ArrowUp');
    expect(document.activeElement).toBe(two);
    key('Home');
    expect(document.activeElement).toBe(one);
    end();
    expect(document.activeElement).toBe(before);
  });

  test('only a pointer that moves focuses an item; a focused item a reload takes away gives the focus to the first', async () => {
    document.body.innerHTML = `<div id="m"><button role="menuitem">one</button><button role="menuitem" id="two">two</button></div>`;
    const menu = document.getElementById('m');
    const end = menuKeyboard(menu);
    const [one, two] = menu.querySelectorAll('button');
    const move = (el, x, y) => el.dispatchEvent(new MouseEvent('pointermove', { bubbles: true, clientX: x, clientY: y }));
    move(two, 5, 30);
    expect(document.activeElement).toBe(two);
    // Another item drawn under the resting pointer: no move, no focus.
    one.focus();
    move(two, 5, 30);
    expect(document.activeElement).toBe(one);
    move(two, 6, 30);
    expect(document.activeElement).toBe(two);
    two.remove();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(document.activeElement).toBe(one);
    end();
  });

  test('a menu stays 4 px inside the window', () => {
    document.body.innerHTML = '<div id="m"></div>';
    const menu = document.getElementById('m');
    menu.getBoundingClientRect = () => ({ width: 200, height: 300 });
    const end = clampToViewport(menu, { x: window.innerWidth - 10, y: -50 });
    expect([menu.style.left, menu.style.top]).toEqual([`${window.innerWidth - 204}px`, '4px']);
    end();
  });
});
