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

/**
 * `created_at` as MM-DD HH:MM in the user's zone. Text without a "T" is a
 * UTC "YYYY-MM-DD HH:MM:SS"; text that does not read is shown unchanged.
 */
export function createdLabel(createdAt, zone = null) {
  const text = String(createdAt ?? '');
  const ms = Date.parse(text.includes('T') ? text : `${text.replace(' ', 'T')}Z`);
  if (!/^\d{4}-\d{2}-\d{2}/.test(text) || !Number.isFinite(ms)) return text;
  let parts;
  try {
    parts = new Intl.DateTimeFormat('en-GB', {
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      hourCycle: 'h23',
      ...(zone ? { timeZone: zone } : {})
    }).formatToParts(ms);
  } catch {
    return createdLabel(createdAt, null);
  }
  const part = (type) => parts.find((p) => p.type === type)?.value ?? '';
  return `${part('month')}-${part('day')} ${part('hour')}:${part('minute')}`;
}
