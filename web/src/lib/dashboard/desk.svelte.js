// The dashboard's one list state: projects, folders, the selected project's
// tasks and the open task, how they load and stay fresh, the filters of the
// daily desk and the sidebar's note. Late answers are dropped by counters.

import { invokeCommand } from '$lib/bridge.js';
import { projectDisplayName } from '$lib/access.js';
import { formatDay, todayInZone, minutesToClock } from '$lib/repeat.js';
import { filterTasks, tasksInView } from './list.js';
import { mergeTaskChanges } from './task_changes.js';
import { indexForSearch } from '$lib/tasks/palette.js';

export const NOTE_MS = 5000;
export const TICK_MS = 60000;
// A list expected to hold more open tasks than this is first read as its
// first rows, shown while the whole list is read.
export const PART_ABOVE = 2000;
export const PART_ROWS = 300;
// The rest of such a list comes in pages of this many tasks: each answer,
// its move into the page and its parse stay short, so keys are taken between.
export const PAGE_ROWS = 2000;
// While a long run writes, the lists reload at most this often: the pace at
// which the external-write watcher tells of changes.
export const RELOAD_PACE_MS = 2000;
// At most this many of a run's commands go between two of its reloads: past
// about a thousand rows written since its mark, the back end answers a reload
// with the whole list again, tens of megabytes for a large one.
export const PACE_MOST_WRITES = 800;
export const TASK_GONE = 'That task no longer exists. It may have been deleted on another device.';

const DEFAULT_KEYS = [
  ['default_grouping', 'grouping'],
  ['default_priority', 'priority'],
  ['default_status', 'status'],
  ['default_sort', 'sort'],
  ['default_maker', 'maker']
];

const errorText = (error) => String(error?.message ?? error ?? '');

export class DeskState {
  projects = $state([]);
  folders = $state([]);
  // Raw: rows are replaced, never changed in place, and a deep proxy over
  // 100,000 of them costs about a second each time the list is read again.
  tasks = $state.raw([]);
  selectedProjectId = $state(null);
  #openTask = $state(null);
  // The id of an open task a reload found deleted: the detail keeps it only while it holds typed words.
  goneTaskId = $state(null);
  loadError = $state('');
  firstLoadPending = $state(true);
  // The tasks are only the list's first rows: the whole list is on its way.
  partial = $state(false);
  // While partial: the first rows and every page read since, what a search can cover so far.
  readSoFar = $state.raw(null);
  scope = $state({ kind: 'today' });
  maker = $state('me');
  priority = $state('all');
  status = $state('all');
  sort = $state('newest');
  grouping = $state('none');
  search = $state('');
  filtersShown = $state(false);
  note = $state(null);
  openTaskError = $state('');
  appInfo = $state(null);
  authStatus = $state(null);
  today = $state('');
  now = $state('00:00');
  nowMs = $state(0);

  // The task an inline edit holds: {id, row (as last read), index (where the
  // tasks last held it), gone (get_task found it deleted)}. Its row stays
  // drawn, against every filter and the date scope, until the edit ends.
  #kept = $state.raw(null);
  filtered = $derived(
    filterTasks(this.#withKept(), {
      priority: this.priority,
      status: this.status,
      maker: this.maker,
      search: this.search,
      sort: this.sort,
      keptId: this.#kept?.id ?? null
    })
  );
  inView = $derived(tasksInView(this.filtered, this.scope, this.today, this.#kept?.id ?? null));
  /** The task shown in the detail, or null. */
  get openTask() {
    return this.#openTask;
  }
  /** A task set here was just read (or is none): whatever a reload found gone before is not it. */
  set openTask(task) {
    this.#openTask = task;
    this.goneTaskId = null;
  }

  /** Keeps the task `id` (drawn as `row`) in view while an edit holds it; null lets it go. */
  keep(id, row = null) {
    if ((this.#kept?.id ?? null) === id) return;
    const index = id === null ? -1 : this.tasks.findIndex((t) => t.id === id);
    if (index >= 0) this.#kept = { id, row: this.tasks[index], index, gone: false };
    else this.#kept = id !== null && row ? { id, row, index: 0, gone: false } : null;
  }

  /** The kept task's row as last read, or null when `id` is not kept. */
  keptRow(id) {
    return this.#kept?.id === id ? this.#kept.row : null;
  }

  /** Whether the kept task `id` was found deleted. */
  keptGone(id) {
    return this.#kept?.id === id && this.#kept.gone;
  }

  // The tasks, with the kept row where it stood when a reload no longer holds it.
  #withKept() {
    const kept = this.#kept;
    const tasks = this.tasks;
    if (!kept || kept.gone || tasks[kept.index]?.id === kept.id || tasks.some((t) => t.id === kept.id)) return tasks;
    const at = Math.min(kept.index, tasks.length);
    return [...tasks.slice(0, at), kept.row, ...tasks.slice(at)];
  }

  // The kept row follows each list the page shows.
  #followKeptRow() {
    const kept = this.#kept;
    if (!kept) return;
    const index = this.tasks[kept.index]?.id === kept.id ? kept.index : this.tasks.findIndex((t) => t.id === kept.id);
    if (index >= 0) this.#kept = { id: kept.id, row: this.tasks[index], index, gone: false };
  }

  // A kept task the list no longer holds (moved to another project, or gone) is read as `get_task` answers.
  async #followKept() {
    const kept = this.#kept;
    if (!kept || this.tasks.some((t) => t.id === kept.id)) return;
    let fresh;
    try {
      fresh = await this.#invoke('get_task', { taskId: kept.id });
    } catch {
      return; // the row stays as last read
    }
    const now = this.#kept;
    if (now?.id !== kept.id || this.tasks.some((t) => t.id === kept.id)) return;
    this.#kept = fresh ? { ...now, row: fresh, gone: false } : { ...now, gone: true };
  }

  /** Whether the open task is one a reload found deleted. */
  get openTaskGone() {
    return this.openTask !== null && this.openTask.id === this.goneTaskId;
  }

  /** What a search covers: the tasks, or while they are partial every row read so far. */
  get searchable() {
    return this.partial && this.readSoFar ? this.readSoFar : this.tasks;
  }

  /** Whether a search may miss tasks that exist: the list is not yet in whole. */
  get searchPartial() {
    return this.partial || (this.firstLoadPending && !this.loadError);
  }
  selectedProject = $derived(this.projects.find((p) => p.id === this.selectedProjectId) ?? null);

  onScopeChange = () => {};

  #invoke;
  #clock;
  #noteTimer = null;
  #selectSeq = 0;
  #listsSeq = 0;
  #listsRun = null;
  #openSeq = 0;
  #authSeq = 0;
  #ownDelete = null;
  // What the shown tasks were read as: the project, the mark that follows them
  // (null: read the whole list next) and each row's storage position, parallel to the tasks.
  #held = null;
  // Whose tasks are shown (null: every project's); none before the first answer.
  #tasksOf = undefined;
  // The paged read of a large list under way: {projectId, seq (the newest read
  // it answers), asked (how many reads joined it), done (its promise)}.
  #paging = null;
  // Paced reloads: how many runs asked for the pace, whether a reload waits,
  // the one under way, when the last one started and the timer of the next.
  #paceHolds = 0;
  #paceWaiting = false;
  #paceRunning = false;
  #paceLast = -Infinity;
  #paceTimer = null;
  // The commands of runs since the last paced reload ended, and the runs waiting for room.
  #paceWrites = 0;
  #paceRoom = [];

  /**
   * @param {{invoke?: typeof invokeCommand, clock?: () => number}} [options]
   *   the command transport and the clock (epoch ms), replaced in tests
   */
  constructor({ invoke = invokeCommand, clock = () => Date.now() } = {}) {
    this.#invoke = invoke;
    this.#clock = clock;
    this.tick();
  }

  /** Today and now again in the user's zone, so a page left open passes midnight. */
  tick() {
    const ms = this.#clock();
    const at = todayInZone(this.appInfo?.timezone ?? null, ms);
    this.today = formatDay(at.day);
    this.now = minutesToClock(at.minutes);
    this.nowMs = ms;
  }

  /** Reads `app_info`; the first read also sets the filters to the user's defaults. */
  async readAppInfo(takeDefaults = false) {
    const info = await this.#invoke('app_info');
    this.appInfo = info;
    if (takeDefaults) {
      for (const [key, field] of DEFAULT_KEYS) if (info?.[key]) this[field] = info[key];
    }
    this.tick();
    return info;
  }

  /** Reads `firebase_status`; only the newest answer counts, a failed newest one leaves none. */
  async readAuthStatus() {
    const seq = ++this.#authSeq;
    try {
      const status = await this.#invoke('firebase_status');
      if (seq === this.#authSeq) this.authStatus = status;
    } catch {
      if (seq === this.#authSeq) this.authStatus = null;
    }
  }

  /**
   * Projects, folders, then the selected project's tasks (what changed since the held mark, when
   * there is one), one after the other; the open task follows.
   * The tasks count only while no later list request (a reload or a project choice) was made.
   */
  reloadLists() {
    this.#listsRun = this.#readLists(++this.#listsSeq);
    return this.#listsRun;
  }

  // A reload overtaken by a newer one leaves the lists to it and ends with it,
  // failed or not: its answers may have been read before the change that the
  // newer one shows, and its failure would hide the newer one's lists.
  async #readLists(lists) {
    try {
      return await this.#readListsOnce(lists);
    } catch (error) {
      if (lists !== this.#listsSeq) return this.#listsRun;
      throw error;
    }
  }

  async #readListsOnce(lists) {
    const projects = (await this.#invoke('list_projects')) ?? [];
    if (lists !== this.#listsSeq) return this.#listsRun;
    this.#followSelectedProject(projects);
    this.projects = projects;
    const folders = (await this.#invoke('list_folders')) ?? [];
    if (lists !== this.#listsSeq) return this.#listsRun;
    this.folders = folders;
    const projectId = this.selectedProjectId;
    const seq = this.#newTaskRead(projectId);
    const held = this.#held;
    // Only the list the mark was given for can follow it; anything else is read whole.
    const since = held && held.projectId === projectId && held.tasks === this.tasks ? held.mark : null;
    try {
      if (this.#paging || since === null) {
        // The list ends whole only with its last page: the open task is read now, not then.
        if (this.#paging) this.#followOpenTask(seq, null).catch(() => {});
        if (!(await this.#readWhole(projectId, seq))) return;
      } else {
        const answer = await this.#readChanges(projectId, since, seq);
        if (seq !== this.#selectSeq) return;
        this.#takeTasks(projectId, since, answer);
      }
    } catch (error) {
      // A project chosen since shows its own list, or its own failure.
      if (seq !== this.#selectSeq) return;
      throw error;
    }
    await Promise.all([this.#followOpenTask(seq, this.tasks), this.#followKept()]);
  }

  /** The user's own delete of a project is under way: its going is no news. */
  deletingProject(projectId) {
    this.#ownDelete = projectId;
  }

  // The selected project deleted by anything but the page's own delete (another
  // program, or the user's capture): all projects are shown, as after the page's
  // own delete, and the note says why. Nothing else is chosen in its place.
  #followSelectedProject(projects) {
    const id = this.selectedProjectId;
    if (id === null || projects.some((p) => p.id === id)) return;
    const went = this.projects.find((p) => p.id === id);
    this.selectedProjectId = null;
    if (id === this.#ownDelete) return;
    const name = went ? projectDisplayName(went.name, went.id) : 'That project';
    this.showSidebarNote('ok', `'${name}' was deleted - showing all projects`);
  }

  // The open task as the list `rows` holds it, else as `get_task` answers (none: not the list's).
  async #followOpenTask(seq, rows) {
    const open = this.openTask;
    if (!open) return;
    const row = rows?.find((t) => t.id === open.id);
    if (row) {
      this.openTask = row;
      return;
    }
    const fresh = await this.#invoke('get_task', { taskId: open.id });
    if (this.openTask?.id !== open.id || (rows === null && seq !== this.#selectSeq)) return;
    // Gone: the last record stays for the detail to decide, closing unless it holds the user's words.
    if (fresh) this.openTask = fresh;
    else this.goneTaskId = open.id;
  }

  /**
   * A "store-changed" event: a reload at once, or, while a run holds the
   * pace, a reload that starts after the event, at most one per
   * RELOAD_PACE_MS and at most one waiting, so a run of many commands does
   * not rebuild the list after each of them.
   */
  storeChanged() {
    if (this.#paceHolds === 0) return this.reloadOrShow();
    this.#paceWaiting = true;
    this.#pacedReload();
  }

  /** Paces the reloads of "store-changed" until the answered function is called. */
  holdReloadPace() {
    this.#paceHolds++;
    let held = true;
    return () => {
      if (!held) return;
      held = false;
      if (--this.#paceHolds > 0) return;
      this.#openRoom();
      if (!this.#paceWaiting) return;
      // The pace ends with the run: an event still waiting is followed at once, as outside a run.
      clearTimeout(this.#paceTimer);
      this.#paceTimer = null;
      this.#paceWaiting = false;
      this.reloadOrShow();
    };
  }

  /**
   * Asked before each command of a run that holds the pace: null when it may
   * go now, else a promise that settles when it may ask again. A run goes on
   * while no paced reload reads, PACE_MOST_WRITES commands between two of
   * them, so each reload follows its mark, also when the run writes faster.
   */
  paceRoom() {
    if (this.#paceHolds === 0) return null;
    if (!this.#paceRunning && this.#paceWrites < PACE_MOST_WRITES) {
      this.#paceWrites++;
      return null;
    }
    // The run's writes call for a reload even before their events come.
    if (!this.#paceRunning) this.#paceWaiting = true;
    const room = new Promise((resolve) => this.#paceRoom.push(resolve));
    this.#pacedReload();
    return room;
  }

  #openRoom() {
    this.#paceWrites = 0;
    for (const resolve of this.#paceRoom.splice(0)) resolve();
  }

  #pacedReload() {
    if (this.#paceHolds === 0 || !this.#paceWaiting || this.#paceRunning || this.#paceTimer !== null) return;
    const wait = this.#paceLast + RELOAD_PACE_MS - this.#clock();
    if (wait > 0) {
      this.#paceTimer = setTimeout(() => {
        this.#paceTimer = null;
        this.#pacedReload();
      }, wait);
      return;
    }
    this.#paceWaiting = false;
    this.#paceRunning = true;
    this.#paceLast = this.#clock();
    this.reloadOrShow().finally(() => {
      this.#paceRunning = false;
      this.#openRoom();
      this.#pacedReload();
    });
  }

  /** `reloadLists`, its failure shown as the load error. */
  async reloadOrShow() {
    try {
      await this.reloadLists();
    } catch (error) {
      this.loadError = errorText(error);
    }
  }

  /** Makes a project (null: all projects) the list's; a failure puts the previous one back. */
  async selectProject(projectId) {
    this.openTask = null;
    const previous = this.selectedProjectId;
    this.selectedProjectId = projectId;
    const seq = this.#newTaskRead(projectId);
    // What a failure puts back once the new list's first rows were shown.
    const shown = { tasks: this.tasks, held: this.#held, tasksOf: this.#tasksOf, partial: this.partial };
    try {
      if (!(await this.#readWhole(projectId, seq))) return;
      this.loadError = '';
      await this.#followKept();
    } catch (error) {
      // Only the newest choice's failure counts: an older one's would cover the list now shown.
      if (seq !== this.#selectSeq) return;
      if (this.selectedProjectId === projectId) {
        this.selectedProjectId = previous;
        if (this.#tasksOf === projectId && this.tasks !== shown.tasks) {
          [this.tasks, this.#tasksOf, this.partial, this.readSoFar] = [shown.tasks, shown.tasksOf, shown.partial, null];
          this.#held = shown.held && shown.held.tasks === shown.tasks ? shown.held : null;
        }
      }
      this.loadError = errorText(error);
    }
  }

  /**
   * Starts a read of `projectId`'s tasks and answers its number. A large list
   * of the same project being read in pages is not read again: the new read
   * joins it, and the paged read follows its mark once more before it ends,
   * so the pages merged so far stay and a list that changes every second
   * still ends whole. Any other read leaves the paged one behind.
   */
  #newTaskRead(projectId) {
    const seq = ++this.#selectSeq;
    const paging = this.#paging;
    if (paging && paging.projectId === projectId) {
      paging.seq = seq;
      paging.asked++;
    } else {
      this.#paging = null;
    }
    return seq;
  }

  /**
   * Reads and shows the whole list: a small one in one answer, a large one
   * through the paged read (joined when one is under way). Answers whether
   * the read `seq` is still the newest.
   */
  async #readWhole(projectId, seq) {
    const paging = this.#paging;
    if (paging && paging.projectId === projectId) {
      await paging.done;
      return seq === this.#selectSeq;
    }
    if (!this.#large(projectId)) {
      const answer = await this.#readChanges(projectId, null, seq);
      if (seq !== this.#selectSeq) return false;
      this.#takeTasks(projectId, null, answer);
      return true;
    }
    const run = { projectId, seq, asked: 0, done: null };
    this.#paging = run;
    run.done = this.#readPages(run).finally(() => {
      if (this.#paging === run) this.#paging = null;
    });
    await run.done;
    return seq === this.#selectSeq;
  }

  #large(projectId) {
    const shown = projectId === null ? this.projects.filter((p) => !p.archived) : this.projects.filter((p) => p.id === projectId);
    return shown.reduce((n, p) => n + (p.open_count ?? 0), 0) > PART_ABOVE;
  }

  /**
   * A large list: its first rows shown at once when the page holds nothing of
   * it, then pages by task id merged as they land, then the changes since the
   * first page's mark, followed again for every read that joined meanwhile.
   * Stops, showing nothing more, once a read that did not join is newer.
   */
  async #readPages(run) {
    const { projectId } = run;
    const current = () => run.seq === this.#selectSeq;
    if (this.#tasksOf !== projectId) {
      const answer = await this.#readChanges(projectId, null, run.seq, { first: PART_ROWS });
      if (!current()) return;
      this.tasks = answer.tasks ?? [];
      this.#tasksOf = projectId;
      this.partial = true;
      this.readSoFar = null;
      this.#held = { projectId, mark: null, tasks: this.tasks, order: answer.order ?? [] };
    }
    // Pages come by task id, each in list order: merging one costs one pass
    // over the rows so far, never a sort of them all.
    let list = { tasks: [], order: [] };
    let mark = null;
    let after = null;
    // The rows a search covers while the pages come: the first rows shown, then each page's others.
    const first = this.partial ? this.tasks : [];
    const firstIds = new Set(first.map((t) => t.id));
    const read = [];
    do {
      const page = await this.#readChanges(projectId, null, run.seq, after === null ? { limit: PAGE_ROWS } : { after, limit: PAGE_ROWS });
      if (!current()) return;
      // A list that cannot be followed cannot be joined from pages either.
      if (!page.mark) {
        const answer = await this.#readChanges(projectId, null, run.seq);
        if (current()) this.#takeTasks(projectId, null, answer);
        return;
      }
      // The first page's mark, taken before any page's rows, catches every write made while the others were read.
      mark ??= page.mark;
      list = mergeTaskChanges(list.tasks, list.order, { tasks: page.tasks, order: page.order, removed: [] });
      // Each page's rows made ready for the palette as they land, not all at its first key once the list is whole.
      indexForSearch(page.tasks);
      for (const task of page.tasks ?? []) if (!firstIds.has(task.id)) read.push(task);
      if (this.partial) this.readSoFar = first.concat(read);
      after = page.next ?? null;
    } while (after !== null);
    // Every read that joined while these were read asked after a write: follow the mark once more for it.
    let asked;
    do {
      asked = run.asked;
      const since = await this.#readChanges(projectId, mark, run.seq);
      if (!current()) return;
      mark = since.mark ?? null;
      if (since.whole) list = { tasks: since.tasks ?? [], order: since.order ?? [] };
      // Nothing written meanwhile: the joined pages are the list, no second pass over them.
      else if (since.tasks?.length || since.removed?.length) list = mergeTaskChanges(list.tasks, list.order, since);
    } while (mark !== null && asked !== run.asked);
    this.#takeTasks(projectId, null, { mark, whole: true, tasks: list.tasks, order: list.order });
  }

  /** `list_task_changes` (`extra` its further arguments); a failed newest read leaves no mark, so the next one starts from the whole list. */
  async #readChanges(projectId, since, seq, extra = undefined) {
    try {
      const args = extra === undefined ? { projectId, since } : extra.limit ? { projectId, ...extra } : { projectId, since, ...extra };
      return (await this.#invoke('list_task_changes', args)) ?? {};
    } catch (error) {
      if (seq === this.#selectSeq) this.#held = null;
      throw error;
    }
  }

  /**
   * Shows an answer: whole, or merged into the held list when read since a mark.
   * The array is new on every read, also when nothing changed: the other views
   * reload on its change.
   */
  #takeTasks(projectId, since, answer) {
    const rows = answer.tasks ?? [];
    const next =
      answer.whole || since === null
        ? { tasks: rows, order: answer.order ?? [] }
        : mergeTaskChanges(this.tasks, this.#held.order, answer);
    this.tasks = next.tasks;
    this.#tasksOf = projectId;
    this.partial = false;
    this.readSoFar = null;
    this.#held = { projectId, mark: answer.mark ?? null, tasks: this.tasks, order: next.order };
    this.#followKeptRow();
  }

  /** Opens a task in the detail; only the newest request counts. */
  async openTaskById(taskId, fromNavigation = false) {
    this.openTaskError = '';
    const seq = ++this.#openSeq;
    try {
      const task = await this.#invoke('get_task', { taskId });
      if (seq !== this.#openSeq) return;
      if (fromNavigation && !this.openTask) return;
      if (!task) this.openTaskError = TASK_GONE;
      else if (this.openTask?.id !== task.id || this.openTaskGone) this.openTask = task;
    } catch (error) {
      if (seq === this.#openSeq) this.openTaskError = `Couldn't open that task. ${errorText(error)}`;
    }
  }

  /** Sets the date scope; `onScopeChange` (select mode ending) follows. */
  setDateScope(scope) {
    this.scope = scope;
    this.onScopeChange();
  }

  /** Replaces the sidebar's note; it goes 5,000 ms after the last call. */
  showSidebarNote(kind, text) {
    clearTimeout(this.#noteTimer);
    this.note = { kind, text };
    this.#noteTimer = setTimeout(() => (this.note = null), NOTE_MS);
  }

  /** Back to every task of the day's filters: all dates, no search, every priority, status and maker. */
  clearListFilters() {
    this.setDateScope({ kind: 'all' });
    this.search = '';
    this.priority = 'all';
    this.status = 'all';
    this.maker = 'all';
  }

  /** The texts the user wrote, for the crash-report scrubber. */
  knownTexts() {
    return [
      ...this.tasks.flatMap((t) => [t.title, t.details].filter(Boolean)),
      ...this.projects.map((p) => p.name).filter(Boolean)
    ];
  }

  /** Ends the note timer. */
  dispose() {
    clearTimeout(this.#noteTimer);
    clearTimeout(this.#paceTimer);
    this.#paceTimer = null;
    this.#paceWaiting = false;
    this.#openRoom();
  }
}
