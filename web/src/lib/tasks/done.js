// The done box of a task, shared by the task rows and the timeline: what it
// shows for repeating tasks on the scoped day, and what ticking it may do.
// A repeating task can only be ticked for today's occurrence; every other
// tick is refused with the sentence the box shows under its card.

import {
  dayLabel,
  nextRepeatDay,
  parseDate,
  parseSlot,
  repeatFallsOn,
  taskNextDueLabel,
  taskRepeat,
  todayOccurrenceDone
} from '$lib/repeat.js';
import { scopeDay } from '$lib/dashboard/list.js';

const errorText = (error) => String(error?.message ?? error ?? '');

// The scope's day as a day number when it is a day other than today; else null.
function otherScopeDay(rule, scope, today) {
  const day = parseDate(scopeDay(scope, today));
  const now = parseDate(today);
  if (day === null || day === now || !repeatFallsOn(rule, day)) return null;
  return day;
}

// Whether the occurrence of `day` was ticked: the last tick's slot is that day.
function occurrenceDone(task, day) {
  const slot = parseSlot(task?.last_done_slot);
  return !!task?.last_done_at && slot !== null && slot.day === day;
}

/**
 * What a task's done box shows: `checked`, and `words` (the repeat wording
 * beside "↻", or null when the task does not repeat in a readable way).
 * @param {object} task a task row
 * @param {{kind: string, date?: string}} scope the date scope
 * @param {string} today YYYY-MM-DD
 * @param {string | null} zone the user's time zone
 */
export function doneBoxState(task, scope, today, zone = null) {
  const rule = taskRepeat(task);
  if (rule) {
    const day = otherScopeDay(rule, scope, today);
    if (day !== null) {
      return { checked: occurrenceDone(task, day), words: dayLabel(day, task.due_time, parseDate(today)) };
    }
    const now = parseDate(today);
    if (nextRepeatDay(rule, now) !== null) {
      return { checked: todayOccurrenceDone(task, now), words: taskNextDueLabel(task, now, zone) };
    }
  }
  return { checked: task?.status === 'done', words: null };
}

/**
 * Why ticking the task's box is refused, as the sentence shown under its
 * card, or null when the box may change: a repeating task is ticked only
 * for today's occurrence.
 */
export function doneRefusal(task, scope, today, zone = null) {
  const rule = taskRepeat(task);
  if (!rule) return null;
  const now = parseDate(today);
  const day = otherScopeDay(rule, scope, today);
  if (day !== null) return day > now ? `Tick it ${doneBoxState(task, scope, today, zone).words}.` : "Only today's can be ticked.";
  const next = nextRepeatDay(rule, now);
  if (next !== null && next !== now) return `Next due ${taskNextDueLabel(task, now, zone)}`;
  return null;
}

/**
 * A change of a task's done box. Refused ticks show their sentence through
 * `showHint` and send nothing; otherwise `set_task_status` goes with the
 * opposite of what the box showed. Answers whether the box keeps its new
 * state (false: put it back).
 * @param {object} task
 * @param {{scope: object, today: string, zone?: string | null, canEdit: boolean,
 *   invoke: (command: string, args?: object) => Promise<unknown>,
 *   showHint: (taskId: string, text: string) => void,
 *   note: (kind: string, text: string) => void}} ctx
 */
export async function toggleDone(task, ctx) {
  if (!ctx.canEdit) return false;
  const refusal = doneRefusal(task, ctx.scope, ctx.today, ctx.zone ?? null);
  if (refusal !== null) {
    ctx.showHint(task.id, refusal);
    return false;
  }
  const { checked } = doneBoxState(task, ctx.scope, ctx.today, ctx.zone ?? null);
  try {
    await ctx.invoke('set_task_status', { taskId: task.id, status: checked ? 'open' : 'done' });
    return true;
  } catch (error) {
    ctx.note('err', errorText(error));
    return false;
  }
}
