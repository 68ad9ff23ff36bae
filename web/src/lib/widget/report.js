// The done report's words: its lines, the sentence a plan is read as, the
// spoken form of a text, what to say at all, and the reply chips' columns.

import { AGENT_TAG, formatMinutes, localDateToday, pluralSuffix, spokenDateTime, taskCreatedLines } from '$lib/shared.js';

export { AGENT_TAG };

const list = (value) => (Array.isArray(value) ? value : []);
const count = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** Up to three names joined by ", ", then " +" and the number of the rest. */
export function nameList(names) {
  const shown = names.slice(0, 3).join(', ');
  return names.length > 3 ? `${shown} +${names.length - 3}` : shown;
}

/** A calendar or Slack note's line kind, by how it begins. */
export function noteLine(text) {
  const t = String(text);
  if (t.startsWith('Blocked ')) return { kind: 'cal', text: t, agent: false };
  if (t.startsWith('Posted to #')) return { kind: 'add', text: t, agent: false };
  if (t.startsWith('Calendar') || t.startsWith('Slack')) return { kind: 'note', text: t, agent: false };
  return { kind: 'add', text: t, agent: false };
}

/** The report lines of an `Applied` record, with plan lines marked by `agentMarks`. */
export function reportLinesOf(applied, agentMarks, today = localDateToday()) {
  if (!applied || typeof applied !== 'object') return [];
  const lines = [];
  const add = (text, kind = 'add', agent = false) => lines.push({ kind, text, agent });
  const named = (field, word) => {
    const names = list(applied[field]);
    if (names.length) add(`${word}: ${nameList(names)}`);
  };
  const counted = (field, word, unit) => {
    const n = count(applied[field]);
    if (n !== 0) add(`${word} ${n} ${unit}${pluralSuffix(n)}`);
  };
  const projects = list(applied.projects_created);
  if (projects.length) add(`New project${pluralSuffix(projects.length)}: ${nameList(projects)}`);
  const folders = list(applied.folders_created);
  if (folders.length) add(`New folder${pluralSuffix(folders.length)}: ${nameList(folders)}`);
  const where = list(applied.tasks_created_where);
  if (where.length) for (const line of taskCreatedLines(where, today)) add(`Added: ${line}`);
  else named('tasks_created', 'Added');
  counted('tasks_completed', 'Completed', 'task');
  counted('tasks_updated', 'Updated', 'task');
  counted('sidebar_updates', 'Reorganized', 'thing');
  named('archived', 'Archived');
  named('unarchived', 'Brought back');
  counted('links_created', 'Linked', 'task pair');
  counted('links_removed', 'Unlinked', 'task pair');
  counted('estimates_set', 'Recorded', 'estimate');
  counted('reminders_set', 'Set', 'reminder');
  const marks = list(agentMarks);
  list(applied.plan_lines).forEach((line, i) => add(String(line), 'cal', marks[i] === true));
  for (const note of list(applied.todo_notes)) add(String(note));
  for (const note of list(applied.todo_problems)) add(String(note), 'note');
  for (const note of list(applied.pipeline_notes)) add(String(note), 'note');
  for (const note of [...list(applied.calendar_notes), ...list(applied.slack_notes)]) lines.push(noteLine(note));
  return lines;
}

const SLOT = /^\s*(?:[-*]\s*)?(\d{1,2}):(\d{2})\s*[-–]\s*\d{1,2}:\d{2}\s*·\s*(.+?)\s*$/;
const BREAKS = new Set(['lunch', 'lunch break', 'break', 'short break', 'coffee break']);

/** The sentence a plan is read as, or null when it has no task slot. */
export function planReadAloud(planLines) {
  const slots = [];
  for (const line of list(planLines)) {
    const m = SLOT.exec(String(line));
    if (!m) continue;
    const title = m[3];
    if (BREAKS.has(title.toLowerCase()) || /\(\s*calendar\s*\)$/i.test(title)) continue;
    slots.push({ hour: Number(m[1]), minutes: m[2], title });
  }
  if (slots.length === 0) return null;
  const first = slots[0];
  const hour = first.hour % 12 === 0 ? 12 : first.hour % 12;
  const time = first.minutes === '00' ? `${hour}` : `${hour}:${first.minutes}`;
  const bare = first.title.replace(/\s*\([^()]*\)\s*$/, '');
  const title = bare || first.title;
  return slots.length === 1
    ? `I've planned 1 task, starting at ${time} with ${title}.`
    : `I've planned ${slots.length} tasks, starting at ${time} with ${title}.`;
}

const unitWord = (n, word) => `${n} ${word}${Number(n) === 1 ? '' : 's'}`;

/** `text` as it is to be spoken: dates, times and durations in words. */
export function spokenText(text) {
  return String(text ?? '')
    .replace(/\b\d{4}-\d{2}-\d{2}T\d{2}:\d{2}\b/g, (m) => spokenDateTime(m) || m)
    .replace(/\b(\d+)\s*h\s*(\d+)\s*(?:mins|min|m)\b/g, (_, h, m) => formatMinutes(Number(h) * 60 + Number(m)))
    .replace(/\b(\d+)\s*(?:mins|min|m)\b/g, (_, m) => formatMinutes(Number(m)))
    .replace(/\b(\d+)\s*(?:hrs|hr|h)\b/g, (_, h) => unitWord(h, 'hour'))
    .replace(/\b(\d+)\s*d\b/g, (_, d) => unitWord(d, 'day'));
}

export const QUIET_SPEAK_OFF = 'Not read aloud - Speak results is off in Settings.';
export const QUIET_NO_VOICE = "Not read aloud - the voice service didn't answer.";

/** What a done report says: {say: text or null, quietReason}. */
export function readAloudChoice(speak, summary, planLines) {
  const plan = list(planLines);
  if (speak !== true) return { say: null, quietReason: plan.length ? QUIET_SPEAK_OFF : '' };
  return { say: (plan.length && planReadAloud(plan)) || summary, quietReason: '' };
}

/** Balanced columns for chips of natural `widths` in a row `inner` wide. */
export function fitReplyChips(widths, inner, gap = 8) {
  const n = widths.length;
  if (n === 0) return 1;
  const widest = Math.max(...widths);
  const k = Math.max(1, Math.min(n, Math.floor((inner + gap) / (widest + gap))));
  return Math.ceil(n / Math.ceil(n / k));
}
