// The words on a task card's meta line that are not plain fields: the due
// part and the creation time.

import { longWeekdayDate } from '$lib/shared.js';
import { dueBucket } from '$lib/dashboard/list.js';
import { taskRepeat } from '$lib/repeat.js';

/**
 * The due part of a card without its editor: {text, overdue, repeats}, or
 * null when there is nothing to show. `repeatWords` comes from the done box.
 */
export function duePart(task, repeatWords, today, now) {
  if (repeatWords) return { text: `↻ ${repeatWords}`, overdue: false, repeats: true };
  if (!task.due_date) return null;
  const overdue = task.status !== 'done' && !taskRepeat(task) && dueBucket(task, today, now) === 'overdue';
  const time = task.due_time ? ` ${task.due_time}` : '';
  return { text: `${overdue ? 'overdue' : 'due'} ${longWeekdayDate(task.due_date)}${time}`, overdue, repeats: false };
}

/** Reads `created_at`: an ISO instant when it has a "T", else UTC "YYYY-MM-DD HH:MM:SS". */
function createdInstant(createdAt) {
  const text = String(createdAt ?? '');
  const ms = Date.parse(text.includes('T') ? text : `${text.replace(' ', 'T')}Z`);
  return { text, ms: /^\d{4}-\d{2}-\d{2}/.test(text) && Number.isFinite(ms) ? ms : null };
}

/** The named parts of an instant on a 24-hour clock in `zone`, the local zone when null or refused. */
function zonedParts(ms, zone, withYear) {
  const options = {
    ...(withYear ? { year: 'numeric' } : {}),
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    hourCycle: 'h23'
  };
  let parts;
  try {
    parts = new Intl.DateTimeFormat('en-GB', { ...options, ...(zone ? { timeZone: zone } : {}) }).formatToParts(ms);
  } catch {
    parts = new Intl.DateTimeFormat('en-GB', options).formatToParts(ms);
  }
  return (type) => parts.find((p) => p.type === type)?.value ?? '';
}

/** `created_at` as MM-DD HH:MM in the user's zone; text that does not read is shown unchanged. */
export function createdLabel(createdAt, zone = null) {
  const { text, ms } = createdInstant(createdAt);
  if (ms === null) return text;
  const part = zonedParts(ms, zone, false);
  return `${part('month')}-${part('day')} ${part('hour')}:${part('minute')}`;
}

/** The "Created" label: YYYY-MM-DD HH:MM in `zone`; text that does not read is shown unchanged. */
export function formatCreated(createdAt, zone = null) {
  const { text, ms } = createdInstant(createdAt);
  if (ms === null) return text;
  const part = zonedParts(ms, zone, true);
  return `${part('year')}-${part('month')}-${part('day')} ${part('hour')}:${part('minute')}`;
}
