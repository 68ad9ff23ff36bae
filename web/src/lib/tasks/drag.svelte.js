// One drag at a time, of a project row in the sidebar or a task card of the
// list, with pointer events so mouse, pen and touch behave alike. A press
// becomes a drag past 6 px; the click that follows a drop is swallowed until
// the next turn of the event loop; Escape and leaving the window cancel.

import { canEditProject, canEditTask } from '$lib/access.js';
import { sidebarTree } from '$lib/dashboard/list.js';
import { pastThreshold, projectDropTarget, taskDropTarget } from './drag.js';

// Presses that never start a drag: inside these, the press is for the control.
const CONTROLS = 'input, textarea, select, a';

export class DragControl {
  drag = $state(null); // {kind, id, name, x, y, active, pointerId}
  projectTarget = $state(null); // {folderId, beforeId, barKey}
  taskTarget = $state(null); // a project id
  justDropped = false;
  // True while the sidebar names a new folder: no drag starts then.
  namingFolder = false;

  #desk;
  #rows;
  #actions;
  #invoke;
  #start = null;
  #element = null;
  #unwatch = null;

  constructor(desk, rows, actions, invoke) {
    this.#desk = desk;
    this.#rows = rows;
    this.#actions = actions;
    this.#invoke = invoke;
  }

  get active() {
    return !!this.drag?.active;
  }

  /** A press on a project row (`kind` "project") or a task card (`kind` "task"). */
  press(event, kind, id, name) {
    if (event.button !== 0 || this.namingFolder || event.target.closest?.(CONTROLS)) return;
    if (kind === 'task') {
      const task = this.#desk.tasks.find((t) => t.id === id);
      const r = this.#rows;
      if (r.selectMode || !task || !r.canEdit(task)) return;
      if (r.renaming?.taskId === id || r.dueEdit?.taskId === id) return;
    }
    this.cancel();
    this.#start = { x: event.clientX, y: event.clientY };
    this.#element = event.currentTarget;
    this.drag = { kind, id, name, x: event.clientX, y: event.clientY, active: false, pointerId: event.pointerId };
    this.#watch(this.#element);
  }

  #watch(el) {
    const win = el.ownerDocument.defaultView;
    // Moves are watched on the window: a quick flick leaves the row before
    // the drag starts and before the row captures the pointer.
    const move = (e) => {
      if (e.pointerId === this.drag?.pointerId) this.#move(e);
    };
    const release = () => this.#drop();
    const key = (e) => {
      if (e.key !== 'Escape' || !this.drag) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      this.cancel();
    };
    const blur = () => this.cancel();
    win.addEventListener('pointermove', move);
    el.addEventListener('pointerup', release, { once: true });
    el.addEventListener('pointercancel', release, { once: true });
    win.addEventListener('pointerup', release, { once: true });
    win.addEventListener('keydown', key, true);
    win.addEventListener('blur', blur);
    this.#unwatch = () => {
      win.removeEventListener('pointermove', move);
      el.removeEventListener('pointerup', release);
      el.removeEventListener('pointercancel', release);
      win.removeEventListener('pointerup', release);
      win.removeEventListener('keydown', key, true);
      win.removeEventListener('blur', blur);
    };
  }

  #siblings = (folderId) => {
    const tree = sidebarTree(this.#desk.projects, this.#desk.folders, this.#desk.maker);
    const list = folderId === null ? tree.root : (tree.folders.find((f) => f.folder.id === folderId)?.projects ?? []);
    return list.map((p) => p.id);
  };

  #move(event) {
    const d = this.drag;
    if (!d) return;
    if (!d.active) {
      if (!pastThreshold(this.#start, event.clientX, event.clientY)) return;
      d.active = true;
      try {
        this.#element.setPointerCapture(d.pointerId);
      } catch {
        // A pointer that cannot be captured still drags; its moves come while it stays over the row.
      }
      this.#element.ownerDocument.getSelection()?.removeAllRanges();
    }
    d.x = event.clientX;
    d.y = event.clientY;
    this.#aim(d);
  }

  /**
   * After a reload has drawn the lists again: the targets are read once more
   * under the pointer, so the mark shows where a drop now goes.
   */
  retarget() {
    if (this.drag?.active && this.#element) this.#aim(this.drag);
  }

  #aim(d) {
    this.projectTarget = null;
    const under = this.#element.ownerDocument.elementsFromPoint(d.x, d.y);
    if (d.kind === 'task') {
      const task = this.#desk.tasks.find((t) => t.id === d.id);
      const project = (id) => this.#desk.projects.find((p) => p.id === id);
      this.taskTarget = task ? taskDropTarget(under, task, (id) => canEditProject(project(id))) : null;
    } else {
      this.projectTarget = projectDropTarget(under, d.y, d.id, this.#siblings);
    }
  }

  #clear() {
    this.#unwatch?.();
    this.#unwatch = null;
    const taken = { drag: this.drag, projectTarget: this.projectTarget, taskTarget: this.taskTarget };
    this.drag = null;
    this.projectTarget = null;
    this.taskTarget = null;
    this.#start = null;
    this.#element = null;
    return taken;
  }

  /** Escape or the window losing the focus: nothing is sent. */
  cancel() {
    if (!this.drag) return;
    const { drag } = this.#clear();
    if (drag.active) globalThis.document?.getSelection()?.removeAllRanges();
  }

  async #drop() {
    const { drag, projectTarget, taskTarget } = this.#clear();
    if (!drag?.active) return;
    this.justDropped = true;
    setTimeout(() => (this.justDropped = false), 0);
    const desk = this.#desk;
    if (drag.kind === 'task') {
      if (!taskTarget) return;
      const task = desk.tasks.find((t) => t.id === drag.id);
      if (task && !canEditTask(task, desk.projects.find((p) => p.id === task.project_id))) return;
      await this.#rows.moveTask(drag.id, taskTarget);
      return;
    }
    if (!projectTarget) return;
    const project = desk.projects.find((p) => p.id === drag.id);
    const { folderId, beforeId } = projectTarget;
    await this.#actions.moveProjectWithShareCheck(folderId, drag.id, project?.name ?? 'That project', () =>
      this.#invoke('place_project', { projectId: drag.id, folderId, before: beforeId })
    );
  }
}
