// The task detail's pure parts: the draft of the edit form and the changes
// it sends, the title correction that teaches a learned spelling, the save
// that stops as soon as it is no longer current, and the view's labels.

import { canEditProject } from '$lib/access.js';
import { parseLocalDateTime, reminderPhrase, REMINDER_ELSEWHERE, REMINDER_OPTIONS } from '$lib/shared.js';

export const ESTIMATE_ERROR = 'An estimate is a whole number of minutes, at least 1';
export const CHOOSE_PROJECT = 'Choose a project you can edit.';
export const LEARN_FAILED = 'Task saved. The spelling could not be learned: ';

const errorText = (error) => String(error?.message ?? error ?? '');

/** The edit form's draft, filled from the task as it stands. */
export function draftFromTask(task) {
  return {
    title: task.title ?? '',
    project_id: task.project_id ?? '',
    status: task.status === 'done' ? 'done' : 'open',
    priority: task.priority ?? 'normal',
    due_date: task.due_date ?? '',
    due_time: task.due_time ?? '',
    remind_offset: task.remind_offset || 'off',
    estimate: task.estimate_minutes || null,
    details: task.details ?? ''
  };
}

/** Whether the user changed any field of the draft from the draft the form was filled with. */
export function draftTouched(draft, filled) {
  return Object.keys(filled).some((field) => String(draft[field] ?? '') !== String(filled[field] ?? ''));
}

/** The projects the form offers: the task's own and every editable project not archived. */
export function projectChoices(projects, task) {
  const list = (projects ?? []).filter((p) => p.id === task.project_id || (!p.archived && canEditProject(p)));
  if (task.project_id && !list.some((p) => p.id === task.project_id)) {
    list.unshift({ id: task.project_id, name: task.project_name ?? '', can_edit: false });
  }
  return list;
}

/**
 * The argument record of `record_task_title_correction`, or null: no task,
 * the sign-in state still loading (`ownerUid` undefined), an empty new title,
 * or a title that only lost its surrounding blanks.
 */
export function titleCorrection(taskId, beforeTitle, afterTitle, ownerUid) {
  if (!taskId || ownerUid === undefined || !afterTitle) return null;
  if (String(beforeTitle ?? '').trim() === afterTitle) return null;
  return { taskId, beforeTitle, afterTitle, ownerUid };
}

/** The draft's estimate: null for an empty field, a whole number of at least 1, else undefined. */
export function draftEstimate(value) {
  if (value === null || value === undefined || value === '') return null;
  const n = typeof value === 'number' ? value : Number(String(value).trim());
  return Number.isInteger(n) && n >= 1 ? n : undefined;
}

/** Details as stored: null for only white space, else without trailing white space. */
export function draftDetails(text) {
  const value = String(text ?? '');
  return value.trim() === '' ? null : value.replace(/\s+$/, '');
}

/**
 * What saving the draft sends, in its fixed order: {changes: [[command,
 * args]], correction}, or {error} when the draft is refused. A field is sent
 * only when the user changed it (the draft differs from `filled`, the draft
 * as the form was opened) and it differs from the stored task: another
 * program's newer value of a field the user left alone is never written
 * back. Of the due date and time, the one left alone goes as stored now.
 * @param {object} task the task as stored
 * @param {object} draft the form's draft
 * @param {{choices?: object[], ownerUid?: string | null, filled?: object}} context
 *   `filled` defaults to the draft of the stored task: every difference counts
 */
export function planSave(task, draft, { choices = [], ownerUid, filled = draftFromTask(task) } = {}) {
  const taskId = task.id;
  const touched = (field) => draftTouched({ [field]: draft[field] }, { [field]: filled[field] });
  const projectId = touched('project_id') ? draft.project_id : task.project_id;
  if (projectId !== task.project_id) {
    const chosen = choices.find((p) => p.id === projectId);
    if (!chosen || !canEditProject(chosen)) return { error: CHOOSE_PROJECT };
  }
  const title = touched('title') ? String(draft.title ?? '').trim() : task.title;
  const correction = touched('title') ? titleCorrection(taskId, task.title, title, ownerUid) : null;
  const dueDate = touched('due_date') ? draft.due_date || null : task.due_date || null;
  const time = touched('due_time') ? draft.due_time : task.due_time;
  const dueTime = dueDate && time ? time : null;
  const minutes = touched('estimate') ? draftEstimate(draft.estimate) : task.estimate_minutes || null;
  if (minutes === undefined) return { error: ESTIMATE_ERROR };
  const details = touched('details') ? draftDetails(draft.details) : (task.details ?? null);
  const status = touched('status') ? draft.status : task.status;
  const priority = touched('priority') ? draft.priority : task.priority;
  const offset = touched('remind_offset') ? draft.remind_offset : task.remind_offset || 'off';

  const changes = [];
  if (title !== task.title) changes.push(['rename_task', { taskId, title }]);
  if (projectId !== task.project_id) changes.push(['move_task', { taskId, projectId }]);
  if (status !== task.status) changes.push(['set_task_status', { taskId, status }]);
  if (priority !== task.priority) changes.push(['set_task_priority', { taskId, priority }]);
  if (dueDate !== (task.due_date || null) || dueTime !== (task.due_time || null)) {
    changes.push(['set_task_due', { taskId, dueDate, dueTime }]);
  }
  if (offset !== (task.remind_offset || 'off')) changes.push(['set_task_reminder', { taskId, offset }]);
  if (minutes !== (task.estimate_minutes || null)) changes.push(['set_task_estimate', { taskId, minutes }]);
  if (details !== (task.details ?? null)) changes.push(['set_task_details', { taskId, details }]);
  return { changes, correction };
}

/**
 * Sends the changes one after another, each awaited, asking `stillCurrent`
 * before each. Answers false when it stopped because the save is no longer
 * current; a failed change rejects with its error.
 */
export async function runInOrder(changes, invoke, stillCurrent) {
  for (const [command, args] of changes) {
    if (!stillCurrent()) return false;
    await invoke(command, args);
  }
  return true;
}

/**
 * The save: `runChanges` (answering false when it stopped early), then,
 * still current and with a correction, `learn`. Answers {learned,
 * learningError, current}; a failed change rejects and nothing is learned.
 * A failed learning never undoes the save.
 */
export async function saveWithLearning(correction, runChanges, stillCurrent, learn) {
  const ran = await runChanges();
  if (!ran || !stillCurrent()) return { learned: 0, learningError: null, current: false };
  if (!correction) return { learned: 0, learningError: null, current: true };
  try {
    const learned = Number(await learn(correction)) || 0;
    return { learned, learningError: null, current: stillCurrent() };
  } catch (error) {
    if (!stillCurrent()) return { learned: 0, learningError: null, current: false };
    return { learned: 0, learningError: `${LEARN_FAILED}${errorText(error)}`, current: true };
  }
}

/** "1.5h" from 60 minutes on, else "45m"; null for no estimate. */
export function estimateLabel(minutes) {
  const n = Number(minutes);
  if (!n) return null;
  return n >= 60 ? `${Number((n / 60).toFixed(2))}h` : `${n}m`;
}

/** The reminder's words in the view and in the form's extra choice. */
export function reminderText(offset) {
  if (offset === 'at') return 'At the time it is due';
  const phrase = reminderPhrase(offset);
  return phrase ? phrase[0].toUpperCase() + phrase.slice(1) : REMINDER_ELSEWHERE;
}

/** The form's reminder choices; a stored offset that is none of them is added. */
export function reminderChoices(stored) {
  const offset = stored || 'off';
  if (REMINDER_OPTIONS.some((o) => o.value === offset)) return REMINDER_OPTIONS;
  return [...REMINDER_OPTIONS, { value: offset, label: reminderText(offset) }];
}

/** Whether a reminder offset is a moment of its own ("YYYY-MM-DDTHH:MM"). */
export const isMoment = (offset) => parseLocalDateTime(offset) !== null;

/** The zone the due time is read in: the setting, else the system's, else "local time". */
export function zoneNote(tz) {
  if (tz) return tz;
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'local time';
  } catch {
    return 'local time';
  }
}
