// The to-do lists view's state: the lists, the chosen one and its lines, and
// every change, each through `change` (busy, the command, its undo step on
// failure, then both loads again). Memory only. A list chosen by the user
// stays the one acted on: when another program deletes it, nothing else is
// chosen in its place until the user chooses.

import { invokeCommand } from '$lib/bridge.js';

const errorText = (error) => String(error?.message ?? error ?? '');

export class TodoLists {
  lists = $state([]);
  chosenId = $state(null);
  entries = $state([]);
  error = $state('');
  #running = $state(0);
  newOpen = $state(false);
  newName = $state('');
  newLine = $state('');
  pickerId = $state(null);
  renamingId = $state(null);
  renameText = $state('');
  renameError = $state('');
  // Said when a list deleted elsewhere took a half-typed rename with it; the next rename or choice clears it.
  renameLost = $state('');
  // The name of the chosen list when it went by anything but its own "Delete list"
  // (another program, or the user's own capture); none is chosen until the user chooses.
  gone = $state(null);
  goneNote = $derived(this.gone === null ? '' : `"${this.gone}" was deleted. Nothing else was chosen in its place.`);

  chosen = $derived(this.lists.find((l) => l.id === this.chosenId) ?? null);
  doneCount = $derived(this.entries.filter((e) => e.done).length);

  #invoke;
  #listsSeq = 0;
  #entriesSeq = 0;
  #renameSending = false;
  // The name the rename field opened with: a rename left as it was sends nothing.
  #renameFrom = '';
  // What the rename's input keeps across redraws (its caret).
  renameField = {};
  // The list the user's own "Delete list" removes: its reload chooses the next first list.
  #deletingId = null;
  // Lines typed while one is on its way go in after it, in the order typed.
  #lines = Promise.resolve();

  /** A change is on its way. */
  get busy() {
    return this.#running > 0;
  }

  constructor({ invoke = invokeCommand } = {}) {
    this.#invoke = invoke;
  }

  /** Lists, then the chosen list's lines. */
  async reload() {
    await this.loadLists();
    await this.loadEntries();
  }

  async loadLists() {
    const seq = ++this.#listsSeq;
    try {
      const lists = (await this.#invoke('todo_lists')) ?? [];
      // An answer overtaken by a newer request may predate the change it shows.
      if (seq !== this.#listsSeq) return;
      const chosenName = this.chosen?.name ?? '';
      this.lists = lists;
      this.error = '';
      if (this.chosenId && !lists.some((l) => l.id === this.chosenId)) {
        if (this.chosenId === this.#deletingId) {
          this.chosenId = null;
          this.#deletingId = null;
        } else {
          this.gone = chosenName;
          this.chosenId = null;
          this.pickerId = null;
        }
      }
      if (!this.chosenId && this.gone === null) this.chosenId = lists[0]?.id ?? null;
      if (this.renamingId && !lists.some((l) => l.id === this.renamingId)) {
        const typed = this.renameText.trim() !== this.#renameFrom.trim();
        this.closeRename();
        if (typed) this.renameLost = `"${this.#renameFrom}" was deleted. Your new name was not saved.`;
      }
    } catch (error) {
      if (seq === this.#listsSeq) this.error = errorText(error);
    }
  }

  async loadEntries() {
    const seq = ++this.#entriesSeq;
    const listId = this.chosenId;
    if (!listId) {
      this.entries = [];
      return;
    }
    try {
      const entries = (await this.#invoke('todo_entries', { listId })) ?? [];
      if (seq !== this.#entriesSeq || listId !== this.chosenId) return;
      this.entries = entries;
      this.error = '';
    } catch (error) {
      if (seq === this.#entriesSeq && listId === this.chosenId) this.error = errorText(error);
    }
  }

  choose(listId) {
    this.gone = null;
    this.renameLost = '';
    if (listId === this.chosenId) return;
    this.chosenId = listId;
    this.pickerId = null;
    this.entries = [];
    this.loadEntries();
  }

  /**
   * One change: busy while the command runs; a failure shows its text (or
   * hands it to `onError`) and runs `undo`; a success runs `done` with the
   * answer and loads both again. Answers whether it succeeded.
   */
  async change(command, args, { undo = null, done = null, onError = null } = {}) {
    this.#running++;
    let answer;
    try {
      answer = await this.#invoke(command, args);
    } catch (error) {
      if (onError) onError(errorText(error));
      else this.error = errorText(error);
      this.#running--;
      undo?.();
      return false;
    }
    this.#running--;
    done?.(answer);
    await this.reload();
    return true;
  }

  toggleNew() {
    this.newOpen = !this.newOpen;
    if (!this.newOpen) this.newName = '';
  }

  closeNew() {
    this.newName = '';
    this.newOpen = false;
  }

  async createList() {
    const name = this.newName.trim();
    if (!name) return;
    this.closeNew();
    await this.change('todo_create_list', { name }, { done: (id) => id && ([this.chosenId, this.gone] = [id, null]) });
  }

  startRename(list) {
    this.closeNew();
    this.renameLost = '';
    this.renamingId = list.id;
    this.renameText = list.name;
    this.#renameFrom = list.name;
    this.renameField = {};
    this.renameError = '';
  }

  closeRename() {
    this.renamingId = null;
    this.renameText = '';
    this.renameError = '';
  }

  async commitRename() {
    const list = this.lists.find((l) => l.id === this.renamingId);
    if (!list || this.#renameSending) return;
    const typed = this.renameText.trim();
    if (typed === this.#renameFrom.trim() || typed === list.name) {
      this.closeRename();
      return;
    }
    this.#renameSending = true;
    try {
      await this.change(
        'todo_rename_list',
        { listId: list.id, name: this.renameText },
        { done: () => this.closeRename(), onError: (text) => (this.renameError = text) }
      );
    } finally {
      this.#renameSending = false;
    }
  }

  /** Deletes the list the user pointed at, only while it is the chosen one. */
  deleteList(list = this.chosen) {
    if (!list || list.id !== this.chosenId) return;
    this.#deletingId = list.id;
    return this.change('todo_delete_list', { listId: list.id }, { undo: () => (this.#deletingId = null) });
  }

  /**
   * The field is free for the next line at once; a line that fails comes
   * back into it, unless the list has changed or something else is typed there.
   */
  addLine() {
    const body = this.newLine.trim();
    const listId = this.chosenId;
    if (!body || !listId) return this.#lines;
    this.newLine = '';
    const putBack = () => {
      if (!this.newLine && this.chosenId === listId) this.newLine = body;
    };
    const send = () => this.change('todo_add_entry', { listId, body }, { undo: putBack });
    this.#lines = this.#lines.then(send);
    return this.#lines;
  }

  /** `box` is put back to the line's stored state when the change fails. */
  setDone(entry, done, box = null) {
    return this.change('todo_set_done', { entryId: entry.id, done }, { undo: () => box && (box.checked = entry.done) });
  }

  removeLine(entry) {
    return this.change('todo_remove_entry', { entryId: entry.id });
  }

  openPicker(entry) {
    this.pickerId = entry.id;
  }

  closePicker() {
    this.pickerId = null;
  }

  promote(entry, project) {
    this.pickerId = null;
    return this.change('todo_promote_entry', { entryId: entry.id, project: project.name });
  }
}
