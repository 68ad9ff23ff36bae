// The transcripts view's state: the loaded history, its sync status and every
// entry action. Late answers are dropped by counters: `generation` moves
// with the account and when the view goes, `loadSeq` with every load and
// `playSeq` with every play or stop. Memory only.

import { invokeCommand } from '$lib/bridge.js';
import { localFlag, transcriptWithAnswers } from '$lib/shared.js';
import { audioFileName, canUndo, hasLocalAudio, importNotice, PAGE_SIZE, ROW_NOTE_MS } from './entry.js';
import { formatBytes, undoSummary } from './wording.js';

const errorText = (error) => String(error?.message ?? error ?? '');

export class TranscriptHistory {
  entries = $state([]);
  loadedFor = $state(null);
  taskTitles = $state(new Map());
  status = $state(null);
  statusError = $state('');
  syncError = $state('');
  notice = $state('');
  syncing = $state(false);
  loading = $state(true);
  loadError = $state('');
  limit = $state(PAGE_SIZE);
  playingId = $state(null);
  busyId = $state(null);
  undoArmedId = $state(null);
  audioDeleteArmedId = $state(null);
  deleteConfirmId = $state(null);
  editingId = $state(null);
  editText = $state('');
  clipShown = $state(new Set());
  rowNotes = $state({});
  accountUid = $state(null);

  generation = 0;
  loadSeq = 0;
  playSeq = 0;

  #invoke;
  #audio;
  #clipboard;
  #player = null;
  #noteTimers = new Map();
  #followed = false;
  // The words the transcript editor opened with.
  #editFrom = '';

  /**
   * @param {{invoke?: typeof invokeCommand, audio?: (url: string) => HTMLAudioElement,
   *   clipboard?: (text: string) => Promise<void>}} [options] replaced in tests
   */
  constructor({
    invoke = invokeCommand,
    audio = (url) => new Audio(url),
    clipboard = (text) => navigator.clipboard.writeText(text)
  } = {}) {
    this.#invoke = invoke;
    this.#audio = audio;
    this.#clipboard = clipboard;
  }

  /** Takes the dashboard's account; a change starts the view afresh. */
  followAccount(uid) {
    const next = uid ?? null;
    if (this.#followed && next === this.accountUid) return;
    const changed = this.#followed;
    this.#followed = true;
    this.accountUid = next;
    if (!changed) return;
    this.generation++;
    this.loadSeq++;
    this.playSeq++;
    this.#dropPlayer();
    this.#reset();
  }

  #reset() {
    for (const timer of this.#noteTimers.values()) clearTimeout(timer);
    this.#noteTimers.clear();
    this.entries = [];
    this.loadedFor = null;
    this.taskTitles = new Map();
    this.status = null;
    this.statusError = '';
    this.syncError = '';
    this.notice = '';
    this.syncing = false;
    this.loading = true;
    this.loadError = '';
    this.limit = PAGE_SIZE;
    this.playingId = null;
    this.busyId = null;
    this.undoArmedId = null;
    this.audioDeleteArmedId = null;
    this.deleteConfirmId = null;
    this.editingId = null;
    this.editText = '';
    this.clipShown = new Set();
    this.rowNotes = {};
  }

  /** The view goes: nothing still under way shows a result. */
  dispose() {
    this.generation++;
    this.loadSeq++;
    this.playSeq++;
    this.#dropPlayer();
    for (const timer of this.#noteTimers.values()) clearTimeout(timer);
    this.#noteTimers.clear();
  }

  async load() {
    const seq = ++this.loadSeq;
    const uid = this.accountUid;
    const [captures, tasks, status] = await Promise.allSettled([
      this.#invoke('list_captures', { limit: this.limit }),
      this.#invoke('list_tasks', { projectId: null }),
      this.#invoke('capture_history_status')
    ]);
    const current = () => seq === this.loadSeq && uid === this.accountUid;
    if (!current()) return;
    if (captures.status === 'rejected') {
      this.loadError = errorText(captures.reason);
    } else {
      this.entries = captures.value ?? [];
      this.loadedFor = uid;
      const titles = new Map();
      if (tasks.status === 'fulfilled') for (const t of tasks.value ?? []) titles.set(t.id, t.title);
      this.taskTitles = titles;
      this.status = status.status === 'fulfilled' ? (status.value ?? null) : null;
      this.statusError = status.status === 'rejected' ? errorText(status.reason) : '';
      this.loadError = '';
    }
    if (current()) this.loading = false;
  }

  /** "Load earlier history": 200 more. */
  loadEarlier() {
    this.loading = true;
    this.limit += PAGE_SIZE;
  }

  /** The list was loaded for this account and still holds the entry as it was drawn. */
  isCurrentEntry(entry) {
    if (this.loadedFor !== this.accountUid) return false;
    return this.entries.some((e) => e.id === entry.id && e.transcript === entry.transcript);
  }

  /** Taken when an action starts: true while the generation and the account hold. */
  stillCurrent() {
    const generation = this.generation;
    const uid = this.accountUid;
    return () => generation === this.generation && uid === this.accountUid;
  }

  showRowNote(id, kind, text) {
    const generation = this.generation;
    clearTimeout(this.#noteTimers.get(id));
    this.rowNotes = { ...this.rowNotes, [id]: { kind, text } };
    this.#noteTimers.set(
      id,
      setTimeout(() => {
        this.#noteTimers.delete(id);
        if (generation !== this.generation) return;
        const { [id]: _gone, ...rest } = this.rowNotes;
        this.rowNotes = rest;
      }, ROW_NOTE_MS)
    );
  }

  isBusy(entry) {
    return this.busyId === entry.id;
  }

  // Runs `work` with the entry busy; its result note and failure note count
  // only while the action is still current.
  async #busy(entry, work) {
    if (!this.isCurrentEntry(entry)) return;
    const current = this.stillCurrent();
    this.busyId = entry.id;
    try {
      const note = await work(current);
      if (note && current()) this.showRowNote(entry.id, 'ok', note);
    } catch (error) {
      if (current()) this.showRowNote(entry.id, 'err', errorText(error));
    } finally {
      if (current() && this.busyId === entry.id) this.busyId = null;
    }
  }

  #dropPlayer() {
    const player = this.#player;
    this.#player = null;
    if (player) {
      player.onended = null;
      player.pause();
    }
  }

  async togglePlay(entry) {
    if (!hasLocalAudio(entry) || !this.isCurrentEntry(entry)) return;
    if (this.playingId === entry.id) {
      this.playSeq++;
      this.#dropPlayer();
      this.playingId = null;
      return;
    }
    const seq = ++this.playSeq;
    this.#dropPlayer();
    this.playingId = null;
    const current = this.stillCurrent();
    const live = () => seq === this.playSeq && current() && this.isCurrentEntry(entry);
    let player = null;
    try {
      const url = await this.#invoke('get_capture_audio', { captureId: entry.id });
      if (!live()) return;
      if (url === null || url === undefined) {
        this.showRowNote(entry.id, 'err', 'No audio retained for this capture');
        return;
      }
      player = this.#audio(url);
      player.onended = () => {
        if (this.playingId === entry.id && this.#player === player) {
          this.#player = null;
          this.playingId = null;
        }
      };
      if (!live()) return;
      this.#player = player;
      this.playingId = entry.id;
      await player.play();
    } catch (error) {
      if (seq !== this.playSeq || !current()) return;
      if (this.#player === player) this.#dropPlayer();
      this.playingId = null;
      this.showRowNote(entry.id, 'err', errorText(error));
    }
  }

  #stopIfPlaying(entry) {
    if (this.playingId !== entry.id) return;
    this.playSeq++;
    this.#dropPlayer();
    this.playingId = null;
  }

  retryTranscript(entry) {
    if (!localFlag(entry, 'can_retry_audio')) return;
    return this.#busy(entry, async () => {
      const text = await this.#invoke('retry_capture_transcript', { captureId: entry.id });
      return text === entry.transcript ? 'Retry produced the same transcript' : 'Transcript updated';
    });
  }

  async saveAudio(entry) {
    if (!hasLocalAudio(entry) || !this.isCurrentEntry(entry)) return;
    const current = this.stillCurrent();
    try {
      const path = await this.#invoke('plugin:dialog|save', {
        options: { defaultPath: audioFileName(entry.created_at), filters: [{ name: 'WAV audio', extensions: ['wav'] }] }
      });
      if (!path || !current()) return;
      const bytes = await this.#invoke('export_capture_audio', { captureId: entry.id, path });
      if (current()) this.showRowNote(entry.id, 'ok', `Saved ${formatBytes(bytes)}`);
    } catch (error) {
      if (current()) this.showRowNote(entry.id, 'err', errorText(error));
    }
  }

  /** The first click arms, the second on the same entry deletes the recording. */
  async deleteAudio(entry) {
    if (!hasLocalAudio(entry) || !this.isCurrentEntry(entry)) return;
    if (this.audioDeleteArmedId !== entry.id) {
      this.audioDeleteArmedId = entry.id;
      return;
    }
    this.audioDeleteArmedId = null;
    this.#stopIfPlaying(entry);
    const current = this.stillCurrent();
    try {
      await this.#invoke('delete_capture_audio', { captureId: entry.id });
      if (current()) this.showRowNote(entry.id, 'ok', 'Recording deleted (transcript kept)');
    } catch (error) {
      if (current()) this.showRowNote(entry.id, 'err', errorText(error));
    }
  }

  startEdit(entry) {
    if (!localFlag(entry, 'can_edit') || !this.isCurrentEntry(entry)) return;
    this.editingId = entry.id;
    this.editText = entry.transcript ?? '';
    this.#editFrom = this.editText;
  }

  cancelEdit() {
    this.editingId = null;
    this.editText = '';
  }

  /** Saves the edit; words left as the editor opened send nothing, whatever the transcript became since. */
  saveEdit(entry) {
    if (this.editingId !== entry.id) return;
    const typed = this.editText.trim();
    if (typed === this.#editFrom.trim() || typed === (entry.transcript ?? '')) {
      if (this.isCurrentEntry(entry)) this.cancelEdit();
      return;
    }
    const text = this.editText;
    return this.#busy(entry, async (current) => {
      await this.#invoke('edit_capture_transcript', { captureId: entry.id, text });
      if (current() && this.editingId === entry.id) this.cancelEdit();
      return 'Transcript updated - use Re-run AI to redo the decisions from it';
    });
  }

  rerun(entry) {
    if (!localFlag(entry, 'can_rerun')) return;
    return this.#busy(entry, async () => String((await this.#invoke('rerun_capture_ai', { captureId: entry.id })) ?? ''));
  }

  /** The first click arms, the second on the same entry undoes. */
  undo(entry) {
    if (!canUndo(entry) || !this.isCurrentEntry(entry)) return;
    if (this.undoArmedId !== entry.id) {
      this.undoArmedId = entry.id;
      return;
    }
    this.undoArmedId = null;
    return this.#busy(entry, async () => undoSummary(await this.#invoke('undo_capture', { captureId: entry.id })));
  }

  async copy(entry) {
    if (!this.isCurrentEntry(entry)) return;
    const current = this.stillCurrent();
    try {
      await this.#clipboard(transcriptWithAnswers(entry.transcript ?? '', entry.answers_json));
      if (current()) this.showRowNote(entry.id, 'ok', 'Copied');
    } catch (error) {
      if (current()) this.showRowNote(entry.id, 'err', errorText(error));
    }
  }

  armDelete(entry) {
    if (this.isCurrentEntry(entry)) this.deleteConfirmId = entry.id;
  }

  keep() {
    this.deleteConfirmId = null;
  }

  async confirmDelete(entry) {
    if (this.deleteConfirmId !== entry.id || !this.isCurrentEntry(entry)) return;
    this.deleteConfirmId = null;
    this.#stopIfPlaying(entry);
    const current = this.stillCurrent();
    let deleted = false;
    await this.#busy(entry, async () => {
      await this.#invoke('delete_capture', { captureId: entry.id });
      deleted = true;
    });
    if (!deleted || !current()) return;
    this.notice = 'Transcript deleted.';
    await this.load();
  }

  toggleClip(entry) {
    const shown = new Set(this.clipShown);
    if (shown.has(entry.id)) shown.delete(entry.id);
    else shown.add(entry.id);
    this.clipShown = shown;
  }

  /** "Sync now" and "Import local history". */
  async syncHistory(importFirst) {
    if (!this.accountUid || this.syncing) return;
    const current = this.stillCurrent();
    this.syncing = true;
    this.syncError = '';
    this.notice = '';
    try {
      if (importFirst) {
        const added = Number(await this.#invoke('import_local_captures')) || 0;
        if (current()) this.notice = importNotice(added);
      }
      const status = await this.#invoke('retry_capture_history_sync');
      if (!current()) return;
      this.status = status ?? null;
      if (!importFirst) this.notice = status?.errors?.length ? 'Some history still needs attention.' : 'History refreshed.';
      await this.load();
    } catch (error) {
      if (current()) this.syncError = errorText(error);
    } finally {
      if (current()) this.syncing = false;
    }
  }
}
