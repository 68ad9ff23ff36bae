// What the task rows share across the page: the one inline rename, the one
// inline due editor, the tap hint under a card, select mode with its bulk
// actions, and the task menu's commands. Single edits rely on the back end's
// "store-changed" to reload; bulk actions reload themselves.

import { canEditProject, canEditTask, projectDisplayName, readOnlyReason } from '$lib/access.js';
import { groupTasks, sidebarTree } from '$lib/dashboard/list.js';
import { doneRefusal, toggleDone } from './done.js';
import { bulkProgress, runBulk, selectRange, selectionSummary, TASK_NOT_FOUND } from './selection.js';

export const HINT_MS = 5000;

const errorText = (error) => String(error?.message ?? error ?? '');

export const PRIORITIES = [
  { value: 'critical', label: 'Critical' },
  { value: 'high', label: 'High' },
  { value: 'normal', label: 'Normal' },
  { value: 'low', label: 'Low' }
];

/** The label of a priority word; another word shows as it is. */
export function priorityLabel(priority) {
  return PRIORITIES.find((p) => p.value === priority)?.label ?? String(priority ?? '');
}

export class TaskRows {
  #renaming = $state(null); // {taskId, text, from: the title it opened with, error, saving}
  #dueEdit = $state(null); // {taskId, date, time, shown: the date and time the inputs showed the task with}
  tapHint = $state(null); // {taskId, text}
  selectMode = $state(false);
  selected = $state.raw(new Set());
  anchor = $state(null);
  deleteArmed = $state(false);
  busy = $state(false);
  // The count line of a bulk action under way: "<verb> <done> of <count>".
  progress = $state(null);

  #desk;
  #ui;
  #invoke;
  #hintTimer = null;
  #deleting = false;
  #stopAsked = false;
  // Settles at "Stop": a run waiting for room to write ends at once.
  #stopWake = null;
  // The rows by id, for the list the desk holds now: a bulk action looks up every id it runs over.
  #byId = { tasks: null, map: new Map() };

  /** The tasks in their visible order, groups flattened. */
  visible = $derived.by(() => groupTasks(this.#desk.inView, this.#desk.grouping, this.#desk.today, this.#desk.now).flatMap((g) => g.tasks));
  editableInView = $derived(this.#desk.inView.filter((t) => this.canEdit(t)));
  summary = $derived(selectionSummary(this.editableInView, this.selected));

  /**
   * The open title edit and the open due editor (at most one of the two). Its
   * task's row stays in view while it is open, whatever another program or
   * the edit itself changed meanwhile: the typed words stay with their row.
   */
  get renaming() {
    return this.#renaming;
  }
  set renaming(edit) {
    this.#renaming = edit;
    this.#keepEdited();
  }
  get dueEdit() {
    return this.#dueEdit;
  }
  set dueEdit(edit) {
    this.#dueEdit = edit;
    this.#keepEdited();
  }

  #keepEdited(row = null) {
    const id = this.#renaming?.taskId ?? this.#dueEdit?.taskId ?? null;
    this.#desk.keep(id, row);
  }

  constructor(desk, ui, invoke) {
    this.#desk = desk;
    this.#ui = ui;
    this.#invoke = invoke;
  }

  // A task by id as the list holds it, else as the edit that keeps it last read it.
  #task = (id) => {
    const tasks = this.#desk.tasks;
    if (this.#byId.tasks !== tasks) this.#byId = { tasks, map: new Map(tasks.map((t) => [t.id, t])) };
    return this.#byId.map.get(id) ?? this.#desk.keptRow(id);
  };
  #project = (id) => this.#desk.projects.find((p) => p.id === id) ?? null;
  #note = (kind, text) => this.#desk.showSidebarNote(kind, text);

  /** Whether the user may change the task, with its project as the lists hold it. */
  canEdit(task) {
    return canEditTask(task, this.#project(task?.project_id));
  }

  /** Every project the task could move to: editable, not archived, not its own, in sidebar order. */
  moveCandidates(task) {
    const tree = sidebarTree(this.#desk.projects, this.#desk.folders, this.#desk.maker);
    const ordered = [...tree.folders.flatMap((f) => f.projects), ...tree.root];
    return ordered.filter((p) => p.id !== task.project_id && !p.archived && canEditProject(p));
  }

  /** Shows a sentence under one card; the next one replaces it, it goes 5,000 ms after. */
  showTapHint(taskId, text) {
    clearTimeout(this.#hintTimer);
    this.tapHint = { taskId, text };
    this.#hintTimer = setTimeout(() => (this.tapHint = null), HINT_MS);
  }

  /** The done box changed: answers whether it keeps its new state. */
  toggleDone(task) {
    const desk = this.#desk;
    return toggleDone(task, {
      scope: desk.scope,
      today: desk.today,
      zone: desk.appInfo?.timezone ?? null,
      canEdit: this.canEdit(task),
      invoke: this.#invoke,
      showHint: (id, text) => this.showTapHint(id, text),
      note: this.#note
    });
  }

  /** Starts the inline title edit; the due editor closes. */
  startRename(task) {
    this.#ui.closeMenus();
    if (!this.canEdit(task)) return;
    this.#renaming = { taskId: task.id, text: task.title, from: task.title, error: '', saving: false };
    this.#dueEdit = null;
    this.#keepEdited(task);
  }

  cancelRename() {
    this.renaming = null;
  }

  // Who learns from a retitle: the signed-in uid, null signed out, undefined when unknown.
  #owner() {
    const auth = this.#desk.authStatus;
    if (!auth) return undefined;
    if (!auth.signed_in) return null;
    return auth.uid ? auth.uid : undefined;
  }

  /**
   * Saves the inline title; a refusal stays under the input, success closes it.
   * A title left as it opened sends nothing and teaches nothing, whatever
   * another program named the task since.
   */
  async saveRename() {
    const r = this.renaming;
    if (!r || r.saving) return;
    const task = this.#editable(r.taskId);
    const after = r.text.trim();
    if (!task || after === r.from.trim() || after === task.title) {
      this.renaming = null;
      return;
    }
    r.saving = true;
    try {
      await this.#invoke('rename_task', { taskId: task.id, title: after });
    } catch (error) {
      if (this.renaming === r) {
        r.saving = false;
        r.error = errorText(error);
      }
      return;
    }
    if (this.renaming === r) this.renaming = null;
    const owner = this.#owner();
    if (after === task.title.trim() || owner === undefined || !this.#task(task.id)) return;
    try {
      await this.#invoke('record_task_title_correction', {
        taskId: task.id,
        beforeTitle: task.title,
        afterTitle: after,
        ownerUid: owner
      });
    } catch (error) {
      this.#note('err', `Task saved. The spelling could not be learned: ${errorText(error)}`);
    }
  }

  /** Starts the inline due editor; a title edit closes. */
  startDueEdit(task) {
    this.#ui.closeMenus();
    if (!this.canEdit(task)) return;
    const date = task.due_date ?? '';
    const time = task.due_time ?? '';
    this.#dueEdit = { taskId: task.id, date, time, shown: { date, time } };
    this.#renaming = null;
    this.#keepEdited(task);
  }

  closeDueEdit() {
    this.dueEdit = null;
  }

  /**
   * Sends the editor's date and time; without a date the time goes as null too.
   * An input the user left as it was shown goes as the task holds it now, so
   * another program's newer date or time is not written back.
   */
  async saveDue() {
    const e = this.dueEdit;
    if (!e) return;
    const task = this.#editable(e.taskId);
    if (!task) {
      this.dueEdit = null;
      return;
    }
    const date = e.date === e.shown.date ? (task.due_date ?? '') : e.date;
    const time = e.time === e.shown.time ? (task.due_time ?? '') : e.time;
    const dueDate = date || null;
    try {
      await this.#invoke('set_task_due', { taskId: task.id, dueDate, dueTime: dueDate ? time || null : null });
    } catch (error) {
      this.#note('err', errorText(error));
    }
  }

  // The due editor's inputs the user has not touched show the task as it is now.
  #followDue() {
    const e = this.dueEdit;
    const task = e && this.#task(e.taskId);
    if (!task) return;
    for (const [field, stored] of [
      ['date', task.due_date ?? ''],
      ['time', task.due_time ?? '']
    ]) {
      if (e[field] === e.shown[field] && stored !== e.shown[field]) e[field] = e.shown[field] = stored;
    }
  }

  // The edit's task, or null once it is gone or may no longer be changed.
  #editable(id) {
    const task = this.#task(id);
    return task && !this.#desk.keptGone(id) && this.canEdit(task) ? task : null;
  }

  /**
   * Ends an edit whose task was deleted or may no longer be changed; a title
   * that held typed words says so. A row that only left the list's filters,
   * date or project stays with its edit.
   */
  dropStaleEdits() {
    const r = this.renaming;
    if (r && !this.#editable(r.taskId)) {
      const task = this.#task(r.taskId);
      const gone = !task || this.#desk.keptGone(r.taskId);
      this.renaming = null;
      if (r.text.trim() !== r.from.trim()) {
        const title = task?.title ?? r.from;
        this.#note(
          'err',
          gone
            ? `"${title}" was deleted. Your new title was not saved.`
            : `"${title}" can no longer be edited. Your new title was not saved.`
        );
      }
    }
    if (this.dueEdit && !this.#editable(this.dueEdit.taskId)) this.dueEdit = null;
    this.#followDue();
  }

  /** A right click on a row: the task menu for an editable task outside select mode. */
  openMenu(task, x, y) {
    if (this.selectMode || !this.canEdit(task)) return false;
    this.#ui.openMenu('task', task.id, x, y);
    return true;
  }

  // Closes the menu, runs the command, and turns a failure into a note.
  async #menuCommand(command, args) {
    this.#ui.closeMenus();
    try {
      await this.#invoke(command, args);
      return true;
    } catch (error) {
      this.#note('err', errorText(error));
      return false;
    }
  }

  setPriority(task, priority) {
    return this.#menuCommand('set_task_priority', { taskId: task.id, priority });
  }

  setOrigin(task, origin) {
    return this.#menuCommand('set_task_origin', { taskId: task.id, origin });
  }

  /** Moves a task into a project (menu or drop), with the checks and the note. */
  async moveTask(taskId, projectId) {
    const task = this.#task(taskId);
    const project = this.#project(projectId);
    if (task && !this.canEdit(task)) return;
    if (project && !canEditProject(project)) {
      this.#note('err', readOnlyReason(project));
      return;
    }
    try {
      await this.#invoke('move_task', { taskId, projectId });
      this.#note('ok', `Moved "${task?.title ?? 'that task'}" to '${project?.name ?? 'that project'}'`);
    } catch (error) {
      this.#note('err', errorText(error));
    }
  }

  /** "Delete task...": the first click arms, the second deletes. */
  async deleteTask(task) {
    const ui = this.#ui;
    if (!ui.menuArmed) {
      ui.menuArmed = true;
      return;
    }
    if (this.#deleting) return;
    this.#deleting = true;
    try {
      await this.#invoke('delete_task', { taskId: task.id });
      ui.closeMenus();
      this.#note('ok', `Deleted "${task.title}"`);
      if (this.#desk.openTask?.id === task.id) this.#desk.openTask = null;
    } catch (error) {
      ui.menuArmed = false;
      ui.menuError = errorText(error);
      this.#note('err', errorText(error));
    } finally {
      this.#deleting = false;
    }
  }

  /** Enters select mode with nothing selected, or leaves it. */
  setSelectMode(on) {
    this.selectMode = on;
    this.selected = new Set();
    this.anchor = null;
    this.deleteArmed = false;
    if (on) this.#ui.closeMenus();
  }

  /** A tick or a click on a card in select mode; Shift adds the range from the anchor. */
  pick(task, shift) {
    if (!this.selectMode || !this.canEdit(task)) return;
    const order = this.visible.filter((t) => this.canEdit(t)).map((t) => t.id);
    this.selected = selectRange(order, this.selected, this.anchor, task.id, shift);
    this.anchor = task.id;
    this.deleteArmed = false;
  }

  selectAllInView() {
    this.selected = new Set(this.editableInView.map((t) => t.id));
    this.deleteArmed = false;
  }

  // One command per selected task in view, then the reload, the note, and out of select mode.
  // Meanwhile the store's changes reload the lists at the watcher's pace, not once per command,
  // and a run that writes faster waits for those reloads, so each follows its mark.
  async #bulk(verb, command) {
    const { ids, count } = this.summary;
    if (this.busy || count === 0) return;
    this.busy = true;
    this.#stopAsked = false;
    const stop = new Promise((resolve) => (this.#stopWake = resolve));
    const desk = this.#desk;
    const endPace = desk.holdReloadPace();
    try {
      await runBulk({
        ids,
        verb,
        command,
        stillEditable: (id) => {
          const task = this.#task(id);
          return !task || this.canEdit(task);
        },
        reload: () => desk.reloadLists(),
        note: this.#note,
        stopped: () => this.#stopAsked,
        room: () => {
          const room = desk.paceRoom();
          return room && Promise.race([room, stop]);
        },
        progress: (done, total) => (this.progress = bulkProgress(verb, done, total))
      });
    } finally {
      endPace();
      this.busy = false;
      this.progress = null;
      this.setSelectMode(false);
    }
  }

  /** "Stop": the bulk action under way ends after its current command. */
  stopBulk() {
    if (!this.busy) return;
    this.#stopAsked = true;
    this.#stopWake?.();
  }

  /** "Complete" / "Reopen": a repeating task gets the refusal its own box would give. */
  bulkStatus() {
    const status = this.summary.toStatus;
    const desk = this.#desk;
    return this.#bulk(status === 'done' ? 'Completed' : 'Reopened', async (id) => {
      const task = this.#task(id);
      const refusal = task ? doneRefusal(task, desk.scope, desk.today, desk.appInfo?.timezone ?? null) : null;
      if (refusal !== null) return refusal;
      const changed = await this.#invoke('set_task_status', { taskId: id, status });
      // 0 is "nothing to change", for a repeating task already ticked as asked and for a task that is gone alike.
      if (changed === 0 && !(await this.#invoke('get_task', { taskId: id }))) return TASK_NOT_FOUND;
    });
  }

  bulkMove(projectId) {
    const project = this.#project(projectId);
    if (!project) return Promise.resolve();
    if (!canEditProject(project)) {
      this.#note('err', readOnlyReason(project));
      return Promise.resolve();
    }
    return this.#bulk(`Moved to '${projectDisplayName(project.name, project.id)}':`, (id) =>
      this.#invoke('move_task', { taskId: id, projectId }).then(() => {})
    );
  }

  bulkPriority(priority) {
    return this.#bulk(`Set ${priority} on`, (id) => this.#invoke('set_task_priority', { taskId: id, priority }).then(() => {}));
  }

  bulkOrigin(origin) {
    const verb = origin === 'mcp' ? 'Made by an agent:' : 'Made by me:';
    return this.#bulk(verb, (id) => this.#invoke('set_task_origin', { taskId: id, origin }).then(() => {}));
  }

  /** "Delete": the first click arms, the second deletes every selected task. */
  bulkDelete() {
    if (!this.deleteArmed) {
      this.deleteArmed = true;
      return Promise.resolve();
    }
    return this.#bulk('Deleted', async (id) => {
      await this.#invoke('delete_task', { taskId: id });
      if (this.#desk.openTask?.id === id) this.#desk.openTask = null;
    });
  }

  /** Ends the hint timer. */
  dispose() {
    clearTimeout(this.#hintTimer);
  }
}
