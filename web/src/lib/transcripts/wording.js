// What a transcript history entry did, in plain words: its action lines, an
// undo's note, a saved recording's size and the rules it reported using.
// Pure; every input comes from the history commands and the task titles.

import { parseJsonList, pluralSuffix, reminderPhrase } from '$lib/shared.js';
import { MAX_RULE_CHARS, MAX_RULES, isRuleId } from '$lib/rules.js';

const quoted = (text) => `'${text ?? ''}'`;

/** A task by its title in quotes when known, else its shortened id; "?" without an id. */
export function taskRef(id, titles) {
  if (!id) return '?';
  const title = titles?.get ? titles.get(id) : titles?.[id];
  if (typeof title === 'string') return quoted(title);
  return `${String(id).slice(0, 8)}... (not available here)`;
}

function linkEnd(id, title, titles) {
  return id ? taskRef(id, titles) : quoted(title);
}

function reminderWhen(offset) {
  if (typeof offset === 'string' && /^\d{2}:\d{2}$/.test(offset)) return offset;
  return reminderPhrase(offset) ?? offset;
}

function estimate(minutes) {
  const m = typeof minutes === 'number' && Number.isFinite(minutes) ? minutes : 0;
  return m >= 60 ? `${m / 60}h` : `${m}m`;
}

const UPDATE_FIELDS = [
  ['title', 'title'],
  ['project', 'project'],
  ['details', 'details'],
  ['append_details', 'added details'],
  ['priority', 'priority'],
  ['status', 'status'],
  ['due_date', 'due date'],
  ['due_time', 'time'],
  ['repeat', 'repeats']
];

const present = (value) => value !== undefined && value !== null;

/** The line for one applied action. */
export function actionLine(a, titles) {
  switch (a.type) {
    case 'create_project':
      return `Created project ${quoted(a.name)}`;
    case 'create_task': {
      let line = `Created task ${quoted(a.title)} in ${a.project ?? ''}`;
      if (a.priority && a.priority !== 'normal') line += ` (${a.priority})`;
      if (a.due_date) line += `, due ${a.due_date}`;
      return line;
    }
    case 'complete_task':
      return `Completed task ${taskRef(a.task_id, titles)}`;
    case 'delete_task':
      return `Deleted task ${quoted(a.title)}`;
    case 'create_folder':
      return `Created folder ${quoted(a.name)}`;
    case 'move_project_to_folder':
      return a.folder
        ? `Moved ${quoted(a.project)} into folder ${quoted(a.folder)}`
        : `Moved ${quoted(a.project)} out to the sidebar root`;
    case 'rename_project':
      return `Renamed project ${quoted(a.from)} to ${quoted(a.to)}`;
    case 'rename_folder':
      return `Renamed folder ${quoted(a.from)} to ${quoted(a.to)}`;
    case 'delete_folder':
      return `Deleted folder ${quoted(a.name)} (its projects moved to the root)`;
    case 'add_dictionary':
      return a.written
        ? `Dictionary: ${quoted(a.heard)} is now written ${quoted(a.written)}`
        : `Dictionary: learned ${quoted(a.heard)}`;
    case 'remove_dictionary':
      return `Dictionary: forgot ${quoted(a.heard)}`;
    case 'archive_project':
      return `Archived project ${quoted(a.name)}`;
    case 'unarchive_project':
      return `Brought back project ${quoted(a.name)}`;
    case 'archive_folder':
      return `Archived folder ${quoted(a.name)} (with its projects)`;
    case 'unarchive_folder':
      return `Brought back folder ${quoted(a.name)} (with its projects)`;
    case 'set_reminder':
      if (a.offset === 'off') return `Turned off the reminder for ${taskRef(a.task_id, titles)}`;
      return `Reminder for ${taskRef(a.task_id, titles)} ${reminderWhen(a.offset)}`;
    case 'set_estimate':
      return `Estimated ${taskRef(a.task_id, titles)} at ${estimate(a.minutes)}`;
    case 'propose_plan': {
      const lines = Array.isArray(a.lines) ? a.lines : [];
      let line = `Proposed a day plan (${lines.length} blocks)`;
      const first = lines.slice(0, 2).join(' · ');
      if (first !== '') line += `: ${first}${lines.length > 2 ? ' ...' : ''}`;
      return line;
    }
    case 'link_tasks': {
      const from = linkEnd(a.from_task_id, a.from_title, titles);
      const to = linkEnd(a.to_task_id, a.to_title, titles);
      if (!present(a.link_id)) return `Link ${from} -> ${to} (${a.kind}) - not applied`;
      if (a.kind === 'blocks') return `Linked: ${from} blocks ${to}`;
      return `Linked as related: ${from} and ${to}`;
    }
    case 'unlink_tasks':
      return `Unlinked ${taskRef(a.from_task_id, titles)} and ${taskRef(a.to_task_id, titles)}`;
    case 'post_to_slack':
      if (a.posted === false) return `Slack post to '#${a.channel}' - FAILED, not sent`;
      if (a.posted === true) return `Posted to '#${a.channel}' on Slack`;
      return `Slack post to '#${a.channel}' - not attempted`;
    case 'create_calendar_event': {
      const at = `${a.date} at ${a.start_time} (${a.duration_minutes ?? 30}m)`;
      if (a.created === false) return `Calendar event ${quoted(a.title)} on ${at} - FAILED, not created`;
      if (a.created === true) return `Calendar event ${quoted(a.title)} on ${at}`;
      return `Calendar event ${quoted(a.title)} on ${at} - not attempted`;
    }
    case 'update_task': {
      const fields = UPDATE_FIELDS.filter(([key]) => present(a[key])).map(([, word]) => word);
      const line = `Updated task ${taskRef(a.task_id, titles)}`;
      return fields.length ? `${line} (${fields.join(', ')})` : line;
    }
    default:
      return a.type;
  }
}

const isAction = (e) => e !== null && typeof e === 'object' && !Array.isArray(e) && typeof e.type === 'string';

/** The parsed action objects of `actions_json`: [] for no text, null when unreadable. */
export function parseActions(actionsJson) {
  return parseJsonList(actionsJson, isAction);
}

/** One line per applied action; "(unreadable actions log)" alone when the log does not read. */
export function actionLines(actionsJson, titles) {
  const actions = parseActions(actionsJson);
  if (actions === null) return ['(unreadable actions log)'];
  return actions.map((a) => actionLine(a, titles));
}

const list = (value) => (Array.isArray(value) ? value : []);
const count = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** The note after an undo: what was reverted and what was not. */
export function undoSummary(counts) {
  const c = counts ?? {};
  const parts = [];
  const joined = (key) => list(c[key]).join(', ');
  const deleted = list(c.tasks_deleted).length;
  if (deleted) parts.push(`deleted ${deleted} created task${pluralSuffix(deleted)}`);
  if (list(c.tasks_reopened).length) parts.push(`reopened ${joined('tasks_reopened')}`);
  if (list(c.projects_deleted).length) parts.push(`removed project ${joined('projects_deleted')}`);
  if (list(c.folders_deleted).length) parts.push(`removed folder ${joined('folders_deleted')}`);
  if (list(c.details_trimmed).length) parts.push('trimmed appended details');
  if (list(c.dictionary_removed).length) parts.push(`forgot ${joined('dictionary_removed')}`);
  if (list(c.archives_reverted).length) parts.push(joined('archives_reverted'));
  for (const [key, word] of [
    ['links_removed', 'removed {n} link'],
    ['estimates_reverted', 'restored {n} estimate'],
    ['reminders_reverted', 'restored {n} reminder']
  ]) {
    const n = count(c[key]);
    if (n > 0) parts.push(word.replace('{n}', String(n)) + pluralSuffix(n));
  }
  const edits = list(c.tasks_reverted).length;
  if (edits) parts.push(`put back ${edits} task edit${pluralSuffix(edits)}`);
  if (list(c.todo_reverted).length) parts.push(joined('todo_reverted').toLowerCase());
  if (parts.length === 0) parts.push('nothing was reversible');
  let text = `Undone: ${parts.join('; ')}`;
  const skipped = list(c.skipped);
  if (skipped.length) text += `. Not undone: ${skipped.join('; ')}`;
  return text;
}

/** A saved file's size: "0 B", "2 KB", "1.5 MB", "1.25 GB". */
export function formatBytes(n) {
  if (typeof n !== 'number' || !Number.isFinite(n) || n < 0) return '0 B';
  if (n < 1024) return `${Math.round(n)} B`;
  if (n < 1024 ** 2) return `${(n / 1024).toFixed(0)} KB`;
  if (n < 1024 ** 3) return `${(n / 1024 ** 2).toFixed(1)} MB`;
  return `${(n / 1024 ** 3).toFixed(2)} GB`;
}

// Control characters a rule instruction may not hold.
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

function readRule(rule) {
  if (rule === null || typeof rule !== 'object' || Array.isArray(rule)) return null;
  const { id, revision, instruction } = rule;
  if (!isRuleId(id)) return null;
  if (!Number.isSafeInteger(revision) || revision < 1) return null;
  if (typeof instruction !== 'string' || instruction.trim() === '') return null;
  if ([...instruction].length > MAX_RULE_CHARS || CONTROL.test(instruction)) return null;
  return { id, revision, instruction };
}

/** The rules an entry reported using, checked: {version, source, rules} or null. */
export function readRuleUsage(text) {
  if (typeof text !== 'string' || text === '') return null;
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  if (value.version !== 1 || value.source !== 'organizer' || !Array.isArray(value.rules)) return null;
  if (value.rules.length > MAX_RULES) return null;
  const rules = [];
  const seen = new Set();
  for (const raw of value.rules) {
    const rule = readRule(raw);
    if (!rule || seen.has(rule.id)) return null;
    seen.add(rule.id);
    rules.push(rule);
  }
  return { version: 1, source: 'organizer', rules };
}
