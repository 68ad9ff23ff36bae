// The hints panel's state, one per page: both of the dashboard's hint slots
// show it, so a destination that switches the view (and so the slot) keeps
// its callout. The per-owner part lives in local storage.

import { readFlag, readSeen, writeFlag, writeSeen, hintOwner } from './storage.js';
import { applicableHints, HINT_CATALOGUE } from './catalogue.js';
import { waitForHintTarget } from './targets.js';

export const TARGET_MISSING = "Couldn't show that control.";

export class HintsState {
  owner = $state(null);
  seen = $state([]);
  quiet = $state(false);
  hidden = $state(false);
  dialogOpen = $state(false);
  selectedId = $state(null);
  // {element, hint, destination, from: "card" | "dialog"}
  callout = $state(null);
  opening = $state('');
  problem = $state('');
  #request = 0;
  #loadedOwner = undefined;
  // Set by the panel drawing the chip, to give it the focus after a callout.
  focusChip = () => {};

  /** Loads the owner's state; another owner also closes the callout and the dialog. */
  setOwner(uid) {
    const owner = hintOwner(uid);
    this.seen = readSeen(owner);
    this.quiet = readFlag(owner, 'quiet');
    this.hidden = readFlag(owner, 'hidden');
    if (this.#loadedOwner !== undefined && this.#loadedOwner !== owner) {
      this.callout = null;
      this.dialogOpen = false;
      this.problem = '';
    }
    this.#loadedOwner = owner;
    this.owner = owner;
  }

  gotIt(hint) {
    if (!this.seen.includes(hint.id)) this.seen = [...this.seen, hint.id];
    writeSeen(this.owner, this.seen);
  }

  hide() {
    this.hidden = true;
    writeFlag(this.owner, 'hidden', true);
  }

  /** "Show suggestions automatically". */
  setAutomatic(on) {
    this.quiet = !on;
    writeFlag(this.owner, 'quiet', !on);
    if (on) {
      this.hidden = false;
      writeFlag(this.owner, 'hidden', false);
    }
  }

  resetSeen() {
    this.seen = [];
    writeSeen(this.owner, []);
    this.hidden = false;
    writeFlag(this.owner, 'hidden', false);
  }

  openDialog(world, hintId = null) {
    const first = applicableHints(world)[0] ?? HINT_CATALOGUE[0];
    this.selectedId = hintId ?? first.id;
    this.dialogOpen = true;
  }

  /**
   * Opens one destination of `hint`: shows its screen, waits for the control
   * and puts the callout on it. `ops` = {openSettings, openView, openSharing}.
   */
  async openDestination(hint, destination, from, ops) {
    const request = ++this.#request;
    this.problem = '';
    this.opening = `${hint.id}:${destination.target}`;
    if (from === 'dialog') this.dialogOpen = false;
    if (destination.inSettings) ops.openSettings?.(destination.target);
    else if (destination.inSharing) ops.openSharing?.();
    if (destination.inView) ops.openView?.(destination.inView);
    const element = await waitForHintTarget(destination.target);
    if (request !== this.#request) return;
    this.opening = '';
    if (!element) {
      this.problem = TARGET_MISSING;
      if (from === 'dialog') {
        this.selectedId = hint.id;
        this.dialogOpen = true;
      }
      return;
    }
    this.callout = { element, hint, destination, from };
  }

  /** "Done", "Back to hints", Escape, or the target leaving the page. */
  endCallout() {
    const ended = this.callout;
    this.callout = null;
    if (!ended) return;
    if (ended.from === 'dialog') {
      this.selectedId = ended.hint.id;
      this.dialogOpen = true;
    } else {
      queueMicrotask(() => this.focusChip());
    }
  }
}

export const hintsState = new HintsState();
