// Select mode's pure parts: what the bar offers for the ticked tasks, how a
// Shift-click adds a range, and one action run over many tasks. Only tasks
// in view that the user may edit ever count, so a task the filters hide is
// never touched by a bulk action.

const errorText = (error) => String(error?.message ?? error ?? '');

// The back end's sentence for a command on a task that no longer exists.
export const TASK_NOT_FOUND = 'Task not found';

/**
 * The bar's reading of the selection: `count`, `toStatus` ("done" unless every
 * selected task is done), `toggleLabel` and `ids` in the order of the view.
 * @param {Array<{id: string, status: string}>} editableInView the editable tasks in view, in list order
 * @param {Set<string>} selected
 */
export function selectionSummary(editableInView, selected) {
  const chosen = editableInView.filter((t) => selected.has(t.id));
  const toStatus = chosen.length === 0 || chosen.some((t) => t.status !== 'done') ? 'done' : 'open';
  return {
    count: chosen.length,
    toStatus,
    toggleLabel: toStatus === 'done' ? 'Complete' : 'Reopen',
    ids: chosen.map((t) => t.id)
  };
}

/**
 * The selection after a tick or click on `id`: alone it toggles that task;
 * with Shift it adds every task from the anchor to it in `order` (nothing is
 * removed), toggling instead when the anchor is not in `order`.
 * @param {string[]} order the ids of the editable rows in their visible order
 * @param {Set<string>} selected
 * @param {string | null} anchor
 * @param {string} id
 * @param {boolean} shift
 * @returns {Set<string>} a new set
 */
export function selectRange(order, selected, anchor, id, shift) {
  const next = new Set(selected);
  const from = shift && anchor !== null ? order.indexOf(anchor) : -1;
  const to = order.indexOf(id);
  if (from < 0 || to < 0) {
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return next;
  }
  for (let i = Math.min(from, to); i <= Math.max(from, to); i++) next.add(order[i]);
  return next;
}

/**
 * The note of a bulk action: "<verb> <n> task(s)" as "ok", or with the first
 * failure as "err"; "task" when n is 1 in both. A run stopped with `left`
 * tasks not reached says so instead of blaming them on a failure:
 * "<verb> <n> tasks, then stopped: <left> not reached", and then, when some
 * failed, "; <failures> failed: <first failure>" as "err".
 * @param {{stopped?: boolean, left?: number, failures?: number}} [end]
 */
export function bulkNote(verb, successes, firstFailure, { stopped = false, left = 0, failures = 0 } = {}) {
  const counted = `${verb} ${successes} ${successes === 1 ? 'task' : 'tasks'}`;
  if (stopped) {
    const text = `${counted}, then stopped: ${left} not reached`;
    if (firstFailure !== null) return { kind: 'err', text: `${text}; ${failures} failed: ${firstFailure}` };
    return { kind: 'ok', text };
  }
  if (firstFailure !== null) return { kind: 'err', text: `${counted}; the rest failed: ${firstFailure}` };
  return { kind: 'ok', text: counted };
}

// A long run tells how far it is at most this often.
export const PROGRESS_MS = 1000;

/** The count line of a run under way: "<verb> <done> of <count>". */
export const bulkProgress = (verb, done, count) => `${verb} ${done} of ${count}`;

/**
 * Runs `command(id)` for each id in order, never stopping at a failure; a
 * task still listed but no longer editable is skipped. `command` may answer
 * a refusal sentence instead of calling anything: it counts as a failure.
 * `stopped` is asked before each command: once it answers true the run ends
 * there, the tasks not reached untouched, and the note counts them apart.
 * `progress(done, count)` tells how many were dealt with, at the start and
 * then at most once per PROGRESS_MS.
 * `room` is asked before each command: a promise it answers is waited for
 * and the question asked again, so the run keeps to the pace of its reloads.
 * Then the lists reload (a failed reload is ignored) and the note tells.
 * @param {{ids: string[], verb: string,
 *   command: (id: string) => Promise<string | void>,
 *   stillEditable: (id: string) => boolean,
 *   reload: () => Promise<void>,
 *   note: (kind: string, text: string) => void,
 *   stopped?: () => boolean,
 *   progress?: (done: number, count: number) => void,
 *   room?: () => Promise<void> | null,
 *   clock?: () => number}} job
 * @returns {Promise<{successes: number, firstFailure: string | null}>}
 */
export async function runBulk({ ids, verb, command, stillEditable, reload, note, stopped = () => false, progress = () => {}, room = () => null, clock = () => Date.now() }) {
  let successes = 0;
  let failures = 0;
  let firstFailure = null;
  let told = clock();
  let done = 0;
  progress(0, ids.length);
  const fail = (text) => {
    failures++;
    firstFailure ??= text;
  };
  for (; done < ids.length; done++) {
    if (done > 0 && clock() - told >= PROGRESS_MS) {
      told = clock();
      progress(done, ids.length);
    }
    if (stopped()) break;
    for (let wait = room(); wait && !stopped(); wait = room()) await wait;
    if (stopped()) break;
    const id = ids[done];
    if (!stillEditable(id)) continue;
    try {
      const refusal = await command(id);
      if (typeof refusal === 'string') fail(refusal);
      else successes++;
    } catch (error) {
      fail(errorText(error));
    }
  }
  try {
    await reload();
  } catch {
    // The store-changed event reloads again; the note below matters more.
  }
  const left = ids.length - done;
  const { kind, text } = bulkNote(verb, successes, firstFailure, { stopped: left > 0, left, failures });
  note(kind, text);
  return { successes, firstFailure };
}
