// The wording both windows share: dates, times, reminders and durations, the
// lines that describe created tasks, the fixed texts of the AI consent and of
// transcript-history sync, small parsers for stored capture data and the
// widget's text rules. Pure functions; "none" is null. Dates are local.

export const MAX_REMINDER_MINUTES = 10080;
export const REMINDER_ELSEWHERE = 'Reminder set on another device';
export const AI_CONSENT_NEEDED = 'AI_CONSENT_NEEDED';
export const AI_CONSENT_TITLE = 'Vantu sends your words to an AI service';
export const AI_CONSENT_AGREE = 'Agree and continue';
export const AI_CONSENT_DECLINE = 'Not now';
export const HISTORY_SYNC_PRIVACY =
  'Your history syncs privately between devices signed into your account. Cloudflare encrypts the stored server copy. Vantu can read it to operate the service.';
export const HISTORY_SYNC_EXCLUDES = 'Recordings, images and clipboard contents are not included in transcript sync.';
export const AGENT_TAG = 'agent';
export const INCLUDE_AGENT_TASKS = 'Include the agent tasks you left out.';

export const REMINDER_OPTIONS = [
  { value: 'off', label: 'Off' },
  { value: 'at', label: 'At the time' },
  { value: '5m', label: '5 minutes before' },
  { value: '15m', label: '15 minutes before' },
  { value: '30m', label: '30 minutes before' },
  { value: '1h', label: '1 hour before' },
  { value: '1d', label: '1 day before' }
];

// The service's privacy page, a build setting (empty in a build without one).
export const PRIVACY_URL = import.meta.env?.VITE_PRIVACY_URL ?? '';

// The AI consent's paragraphs for a privacy page at `privacyUrl`; the last
// paragraph comes in parts so that "Settings > AI" can be set apart. A build
// without the address ends that sentence after "Settings > AI".
export function aiConsentParagraphsFor(privacyUrl) {
  return [
    'Your recording or typed text, a photo you choose, the names and details of your tasks and projects, your saved rules and, when you speak again within 60 seconds, your last exchange with Vantu go to the Vantu service run by Pelorin Works to be transcribed and organised.',
    'That service uses outside AI model providers, reached through OpenRouter, to do the transcribing and organising. When Vantu reads a reply aloud, the words of that reply go to ElevenLabs, which voices them.',
    ['Nothing is sent until you agree. You can withdraw this under ', 'Settings > AI', privacyUrl ? '. Details: ' + privacyUrl : '.']
  ];
}

// The AI consent as the desktop program shows it.
export const aiConsentParagraphs = aiConsentParagraphsFor(PRIVACY_URL);

const PLATFORM_LABELS = {
  web: 'Web',
  macos: 'Mac',
  windows: 'Windows',
  linux: 'Linux',
  ios: 'iPhone or iPad',
  android: 'Android'
};

// The name of the platform a device said it runs on.
export function platformLabel(key) {
  return Object.hasOwn(PLATFORM_LABELS, key) ? PLATFORM_LABELS[key] : 'Unknown platform';
}

const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const MONTHS = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December'
];
const pad2 = (n) => String(n).padStart(2, '0');

function daysInMonth(year, month) {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

// {year, month, day} of a real calendar date "YYYY-MM-DD", else null.
function parseDate(text) {
  const m = typeof text === 'string' ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(text) : null;
  if (!m) return null;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return { year, month, day };
}

const localMidnight = (d) => {
  const date = new Date(2000, 0, 1);
  date.setFullYear(d.year, d.month - 1, d.day);
  return date;
};
const dayNumber = (d) => {
  const date = new Date(Date.UTC(2000, 0, 1));
  date.setUTCFullYear(d.year, d.month - 1, d.day);
  return Math.round(date.getTime() / 86400000);
};

/** "MM-DD" of a date; anything else unchanged. */
export function monthDay(text) {
  const d = parseDate(text);
  return d ? `${pad2(d.month)}-${pad2(d.day)}` : text;
}

/** "WED 05-14"; anything else unchanged. */
export function shortWeekdayDate(text) {
  const d = parseDate(text);
  return d ? `${WEEKDAYS[localMidnight(d).getDay()].slice(0, 3).toUpperCase()} ${monthDay(text)}` : text;
}

/** "Wednesday 05-14"; anything else unchanged. */
export function longWeekdayDate(text) {
  const d = parseDate(text);
  return d ? `${WEEKDAYS[localMidnight(d).getDay()]} ${monthDay(text)}` : text;
}

/** "today", "tomorrow", "Wed 5 Mar", or "no date" for none or a date that does not exist. */
export function dueDayLabel(date, today) {
  const d = parseDate(date);
  if (!d) return 'no date';
  const t = parseDate(today);
  if (t) {
    const diff = dayNumber(d) - dayNumber(t);
    if (diff === 0) return 'today';
    if (diff === 1) return 'tomorrow';
  }
  return `${WEEKDAYS[localMidnight(d).getDay()].slice(0, 3)} ${d.day} ${MONTHS[d.month - 1].slice(0, 3)}`;
}

/** Today's local date, "YYYY-MM-DD". */
export function localDateToday(now = new Date()) {
  return `${String(now.getFullYear()).padStart(4, '0')}-${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}`;
}

/** The five numbers of a valid "YYYY-MM-DDTHH:MM", else null. */
export function parseLocalDateTime(text) {
  const m = typeof text === 'string' ? /^(\d{4}-\d{2}-\d{2})T(\d{2}):(\d{2})$/.exec(text) : null;
  const d = m && parseDate(m[1]);
  if (!d) return null;
  const [hour, minute] = [Number(m[2]), Number(m[3])];
  if (hour > 23 || minute > 59) return null;
  return { ...d, hour, minute };
}

/** {hour, minute} of a valid "HH:MM", else null. */
export function parseClockTime(text) {
  const m = typeof text === 'string' ? /^(\d{2}):(\d{2})$/.exec(text) : null;
  if (!m) return null;
  const [hour, minute] = [Number(m[1]), Number(m[2])];
  return hour > 23 || minute > 59 ? null : { hour, minute };
}

/** "midnight", "noon", "3 pm", "9:05 am". */
export function clockPhrase(hour, minute) {
  if (hour === 0 && minute === 0) return 'midnight';
  if (hour === 12 && minute === 0) return 'noon';
  const h = hour % 12 === 0 ? 12 : hour % 12;
  return `${h}${minute === 0 ? '' : ':' + pad2(minute)} ${hour < 12 ? 'am' : 'pm'}`;
}

/** "Wednesday 14 May at 3:30 pm", or null. */
export function spokenDateTime(text) {
  const t = parseLocalDateTime(text);
  if (!t) return null;
  return `${WEEKDAYS[localMidnight(t).getDay()]} ${t.day} ${MONTHS[t.month - 1]} at ${clockPhrase(t.hour, t.minute)}`;
}

/** "Typed 09:12" today, "Spoken Tue 4 Mar, 09:12" on another day, or null. */
export function captureTimeLabel(capture, now = new Date()) {
  const created = capture?.created_at ? new Date(capture.created_at) : null;
  if (!created || Number.isNaN(created.getTime())) return null;
  const kind = capture.input_kind === 'voice' ? 'Spoken' : capture.input_kind === 'typed' ? 'Typed' : 'Captured';
  const time = `${pad2(created.getHours())}:${pad2(created.getMinutes())}`;
  if (localDateToday(created) === localDateToday(now)) return `${kind} ${time}`;
  const day = `${WEEKDAYS[created.getDay()].slice(0, 3)} ${created.getDate()} ${MONTHS[created.getMonth()].slice(0, 3)}`;
  return `${kind} ${day}, ${time}`;
}

/** "1 day 1 hour", "1 hour 30 minutes", "0 minutes". */
export function formatMinutes(minutes) {
  const days = Math.floor(minutes / 1440);
  const hours = Math.floor((minutes % 1440) / 60);
  const mins = minutes % 60;
  const part = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
  const parts = [];
  if (days) parts.push(part(days, 'day'));
  if (hours) parts.push(part(hours, 'hour'));
  if (mins || parts.length === 0) parts.push(part(mins, 'minute'));
  return parts.join(' ');
}

const NAMED_OFFSETS = { at: 0, '5m': 5, '15m': 15, '30m': 30, '1h': 60, '1d': 1440 };

/** Minutes before the due time of an offset reminder, or null. */
export function reminderOffsetMinutes(value) {
  if (typeof value !== 'string') return null;
  if (Object.hasOwn(NAMED_OFFSETS, value)) return NAMED_OFFSETS[value];
  const m = /^([1-9]\d{0,4})m$/.exec(value);
  if (!m) return null;
  const n = Number(m[1]);
  return n <= MAX_REMINDER_MINUTES ? n : null;
}

/** "at the time", "at 09:30", "on Wednesday 14 May at 3 pm", "15 minutes before", or null. */
export function reminderPhrase(value) {
  if (!value || value === 'off') return null;
  if (value === 'at') return 'at the time';
  if (parseClockTime(value)) return `at ${value}`;
  const spoken = spokenDateTime(value);
  if (spoken) return `on ${spoken}`;
  const offset = reminderOffsetMinutes(value);
  return offset === null ? null : `${formatMinutes(offset)} before`;
}

/** The short reminder line of a task row, or null when there is no reminder. */
export function reminderLabel(value) {
  if (!value || value === 'off') return null;
  if (parseClockTime(value)) return `reminder ${value}`;
  if (parseLocalDateTime(value)) {
    const [date, time] = value.split('T');
    return `reminder ${longWeekdayDate(date)} ${time}`;
  }
  const phrase = reminderPhrase(value);
  return phrase ? `reminder ${phrase}` : REMINDER_ELSEWHERE.toLowerCase();
}

/** "" for one, else the suffix. */
export function pluralSuffix(count, suffix = 's') {
  return count === 1 ? '' : suffix;
}

const projectName = (project) => (typeof project === 'string' ? project : (project?.name ?? ''));

/** "tomorrow, in Home". `project` is a name or a project record. */
export function taskWhereLabel(project, dueDate, today) {
  const name = projectName(project).trim();
  const when = dueDayLabel(dueDate, today);
  return name ? `${when}, in ${name}` : when;
}

/** One line per created task {title, project, due_date}, at most `limit`, then "N more". */
export function taskCreatedLines(tasks, today, limit = 3) {
  const lines = tasks.slice(0, limit).map((t) => `${t.title} - ${taskWhereLabel(t.project, t.due_date, today)}`);
  if (tasks.length > limit) lines.push(`${tasks.length - limit} more`);
  return lines;
}

/** Where to jump to see a created task due on another day than `shownDate`: {label, date} or null. */
export function nextDueDateJump(tasks, shownDate, today) {
  if (!shownDate) return null;
  const other = tasks.find((t) => (t.due_date ?? null) !== shownDate);
  if (!other) return null;
  if (!other.due_date) return { label: 'No date', date: null };
  return { label: `For ${dueDayLabel(other.due_date, today)}`, date: other.due_date };
}

/** The question a capture asks before it deletes things. */
export function deleteConfirmationText(count, otherChanges) {
  let text = `This will delete ${count} ${count === 1 ? 'thing' : 'things'}`;
  if (otherChanges > 0) text += ` and make ${otherChanges} other ${otherChanges === 1 ? 'change' : 'changes'}`;
  return text + '. Tick to delete, X to keep.';
}

/** Lower case without accents, letters and digits only. */
export function foldSearchKey(text) {
  return String(text ?? '')
    .toLowerCase()
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/[^\p{L}\p{N}]/gu, '');
}

/** The flag of a record that exists only on this device. */
export function localFlag(record, flag) {
  return record?.is_local === true && record?.[flag] === true;
}

/** What the history shows under a capture: "result_lines", "actions" or "none". */
export function historyBodyKind(capture, actionCount) {
  if (hasItems(capture?.result_lines)) return 'result_lines';
  return actionCount > 0 ? 'actions' : 'none';
}

/** A stored JSON list whose every element passes `check`: [] for no text, null when unreadable. */
export function parseJsonList(text, check) {
  if (!text) return [];
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  return Array.isArray(value) && value.every(check) ? value : null;
}

/** The [question, answer] pairs of a capture's answers_json, or null. */
export function parseAnswerPairs(answersJson) {
  return parseJsonList(
    answersJson,
    (e) => Array.isArray(e) && e.length === 2 && e.every((s) => typeof s === 'string')
  );
}

/** The transcript followed by each question and its answer, blank lines between. */
export function transcriptWithAnswers(transcript, answersJson) {
  const pairs = parseAnswerPairs(answersJson) ?? [];
  return [transcript, ...pairs.map(([q, a]) => `${q}\n${a}`)].join('\n\n');
}

/** The words the widget shows as heard in `state`. */
export function widgetHeardText(previous, state, payload, answering) {
  if (state === 'hidden' || state === 'done' || state === 'error') return '';
  if (state === 'recording') return answering ? previous : '';
  if (state === 'processing' && typeof payload?.transcript === 'string' && payload.transcript.trim() !== '') {
    return payload.transcript.trim();
  }
  return previous;
}

/** Whether the widget shows the heard words at this stage. */
export function showHeardWords(text, state, stage) {
  return state === 'processing' && text !== '' && stage !== 'transcribing' && stage !== 'preparing';
}

/** How long the done report stays before the widget hides. */
export function doneDismissDelayMs(summary, lines) {
  return Math.min(12000, 2600 + 45 * [...(summary ?? '')].length + 1100 * lines);
}

/** A list with at least one element. */
export function hasItems(list) {
  return Array.isArray(list) && list.length > 0;
}

export function showAgentTasksText(n) {
  return `Show ${n} agent task${n === 1 ? '' : 's'} left out`;
}

export function countdownText(seconds) {
  return `Hiding in ${seconds}s`;
}
