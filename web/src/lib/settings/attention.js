// What the System and Sync sections say about the store and about the sync
// work that could not finish by itself, and the sync log check.

import { invokeCommand } from '../bridge.js';
import { formatBytes, errorText } from './words.js';

const grouped = (n) => Number(n ?? 0).toLocaleString('en-US');
const count = (n, one, many) => `${grouped(n)} ${n === 1 ? one : many}`;

/** "Tried to ..." of one set-aside change. */
export function describeUnappliedChange(change) {
  const entity = change?.entity;
  if (change?.deleted) return `delete a ${entity}`;
  let fields;
  try {
    fields = JSON.parse(change?.fields);
  } catch {
    return `a ${entity} change that could not be read`;
  }
  if (!fields || typeof fields !== 'object' || Array.isArray(fields)) return `a ${entity} change that could not be read`;
  const keys = Object.keys(fields);
  return keys.length === 0 ? `change a ${entity}` : `set ${keys.join(', ')} on a ${entity}`;
}

/** What one change that cannot be sent is about: the task by its title, else the kind of row. */
export function unsendableSubject(change) {
  if (typeof change?.title === 'string' && change.title.trim()) return `"${change.title}"`;
  return change?.entity === 'task' ? 'A task' : `A ${String(change?.entity ?? 'change').replace('_', ' ')}`;
}

/** Why it cannot be sent and what the user can do about it. */
export function unsendableAdvice(change) {
  if (change?.too_large) {
    const what = change.entity === 'task' ? "Shorten the task's details" : 'Make it smaller';
    return `This change is too large to send (${change.reason}). ${what} to send it; the shortened version goes out with the next sync.`;
  }
  return `This change cannot be sent (${change?.reason}). Later changes are sent as usual.`;
}

/** A log that is busy (over 300 entries in the hour) or large for its tasks (over 10 per task). */
export function isLogFlagged(stats) {
  return stats.entries_last_hour > 300 || stats.total_entries > 10 * Math.max(1, stats.live_tasks);
}

export function logSizeText(stats) {
  return `${count(stats.total_entries, 'entry', 'entries')} in the log / ${count(stats.live_tasks, 'task', 'tasks')}`;
}

/** The Storage card's sentence. */
export function storageText(s) {
  const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
  let text =
    `Everything lives in one file: ${formatBytes(s.bytes)}. ${plural(s.captures, 'recording')} ` +
    `(${formatBytes(s.audio_bytes)} of audio), ${plural(s.attachments, 'attached file')} (${formatBytes(s.attachment_bytes)})`;
  if (s.orphans > 0) text += `, of which ${s.orphans} ${s.orphans === 1 ? 'is' : 'are'} unclaimed and listed below`;
  return `${text}.`;
}

/** The Microphone row: its pill and the line under it. */
export function microphoneWords(mic) {
  if (!mic) return { pill: 'Checking...', on: false, line: '' };
  if (mic.inputs > 0) {
    return { pill: 'Found', on: true, line: `${mic.inputs} input device${mic.inputs === 1 ? '' : 's'}.` };
  }
  if (mic.switched_off) return { pill: 'None switched on', on: false, line: mic.switched_off };
  return {
    pill: 'None found',
    on: false,
    line: 'This computer lists no microphone. Recording needs one connected; the widget will say so when you press Speak a task.'
  };
}

const ENDPOINT_STATES = { active: 'on', disabled: 'disabled', unplugged: 'unplugged', not_present: 'not present' };
export const endpointState = (state) => ENDPOINT_STATES[state] ?? state;

/**
 * Checks the shared projects' sync logs. `check` holds {seq, checking,
 * error, flagged}; `current()` is false once the dialog closed. At most four
 * `sync_log_stats` calls run at once.
 */
export async function checkSyncLogHealth(check, invoke = invokeCommand, current = () => true) {
  const seq = ++check.seq;
  const newest = () => seq === check.seq && current();
  check.checking = true;
  check.error = '';
  try {
    const status = await invoke('firebase_status');
    if (!status?.signed_in) {
      if (newest()) check.flagged = [];
      return;
    }
    const projects = await invoke('list_projects');
    const shared = (Array.isArray(projects) ? projects : []).filter((p) => p.shared === true);
    const kept = [];
    let failed = false;
    for (let i = 0; i < shared.length && newest(); i += 4) {
      const answers = await Promise.all(
        shared.slice(i, i + 4).map((p) =>
          invoke('sync_log_stats', { projectId: p.id }).then(
            (stats) => stats,
            () => {
              failed = true;
              return null;
            }
          )
        )
      );
      for (const stats of answers) if (stats && isLogFlagged(stats)) kept.push(stats);
    }
    if (!newest()) return;
    check.flagged = kept.sort((a, b) => String(a.project_name ?? '').localeCompare(String(b.project_name ?? '')));
    if (failed) check.error = 'Some log statistics could not be checked. Try again shortly.';
  } catch (error) {
    if (newest()) check.error = `Could not check sync log health: ${errorText(error)}`;
  } finally {
    if (newest()) check.checking = false;
  }
}
