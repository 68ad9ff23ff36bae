// The plan conversation's pure parts: schedule lines in the model's replies
// turned into task links, the composer's state and label, and its notes.

export const PLAN_OPENERS = [
  'What should I work on first?',
  "What's overdue or due today?",
  "Move anything I didn't finish to tomorrow"
];

export const TASK_LINK_PREFIX = '#task-';

/** Lower case, accents gone, letters and digits only: "Café déjà-vu 2" is "cafedejavu2". */
export function normalizeTitle(text) {
  return String(text ?? '')
    .toLowerCase()
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/[^\p{L}\p{N}]/gu, '');
}

/** Each task whose title normalises to something, with that key, in list order. */
export function taskKeys(tasks) {
  const keys = [];
  for (const task of tasks ?? []) {
    const key = normalizeTitle(task?.title);
    if (key) keys.push({ key, task });
  }
  return keys;
}

const TRAILING_NOTE = /\s*\([^()]*\)\s*$/;
const MIN_PREFIX_KEY = 8;

/** The task a schedule line's title names: exactly, without a trailing "(...)", or by the longest prefix. */
export function matchPlanTitle(title, keys) {
  const u = normalizeTitle(title);
  if (!u) return null;
  const c = normalizeTitle(String(title).replace(TRAILING_NOTE, ''));
  for (const { key, task } of keys) if (key === u || key === c) return task;
  let best = null;
  for (const entry of keys) {
    if (entry.key.length < MIN_PREFIX_KEY || !u.startsWith(entry.key)) continue;
    if (!best || entry.key.length > best.key.length) best = entry;
  }
  return best ? best.task : null;
}

// "- 09:00-09:45 · Title": the bullet and the time range up to the blanks after "·", then the title.
const SCHEDULE_LINE = /^([ \t]*[-*][ \t]+\d{1,2}:\d{2}[ \t]*[-–][ \t]*\d{1,2}:\d{2}[ \t]*·[ \t]*)(.*\S)[ \t\r]*$/;

const escapeLinkText = (text) => text.replace(/[[\]\\]/g, (ch) => `\\${ch}`);

/** The reply with every schedule line that names a task turned into a link to it. */
export function linkScheduleLines(body, tasks) {
  const text = String(body ?? '');
  if (!tasks?.length) return text;
  const keys = taskKeys(tasks);
  return text
    .split('\n')
    .map((line) => {
      const m = SCHEDULE_LINE.exec(line);
      if (!m) return line;
      const [, prefix, title] = m;
      const task = matchPlanTitle(title, keys);
      return task ? `${prefix}[${escapeLinkText(title)}](${TASK_LINK_PREFIX}${task.id})` : `${prefix}${title}`;
    })
    .join('\n');
}

/** The task id of a "#task-<id>" address, or null. */
export function taskIdOfLink(href) {
  if (typeof href !== 'string' || !href.startsWith(TASK_LINK_PREFIX)) return null;
  const id = href.slice(TASK_LINK_PREFIX.length);
  return id === '' ? null : id;
}

/** "stop", "wait", "send" or "start". */
export function composerState({ listening, transcribing, draft }) {
  if (listening) return 'stop';
  if (transcribing) return 'wait';
  if (String(draft ?? '').trim() !== '') return 'send';
  return 'start';
}

const LABELS = { stop: 'Finish speaking', wait: 'Transcribing', send: 'Send', start: 'Speak to plan' };

export function composerLabel(state) {
  return LABELS[state];
}

/** The note after a send: "{summary} · {n} change(s)", empty when nothing changed. */
export function summaryNote(reply) {
  const applied = Number(reply?.applied) || 0;
  if (applied === 0) return '';
  return `${reply?.summary ?? 'Made changes'} · ${applied} change${applied === 1 ? '' : 's'}`;
}

// A send answered without words to show (an answer the back end could not
// put in the chat): told as a failure, the draft kept.
export const NOTHING_TO_SHOW = "Vantu's answer had nothing this chat can show, so check your tasks before you send it again.";

/** Whether a `plan_send` answer carries a reply the thread can show. */
export function hasReply(answer) {
  return typeof answer?.reply === 'string' && answer.reply.trim() !== '';
}

/** The draft with the heard words after it, one blank between. */
export function joinDictation(draft, heard) {
  const text = String(heard ?? '').trim();
  if (!text) return draft;
  return String(draft ?? '').trim() === '' ? text : `${draft} ${text}`;
}

export function messageCountText(n) {
  return `${n} message${n === 1 ? '' : 's'} today`;
}
