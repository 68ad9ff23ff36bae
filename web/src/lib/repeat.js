// Repeat rules as the dashboard reads and writes them: the stored rule text,
// the days a rule falls on, its history and next-due wording, and repeats
// found in the words of a task. Pure functions on day numbers (days since
// 1970-01-01, UTC), so no time zone or clock change can shift a day. The
// back end reads the same texts; shared/vectors/repeat-rules.json keeps the
// two readers in step.

export const MINUTE_MS = 60000;
export const DAY_MS = 86400000;
export const HISTORY_DAYS = 90;
export const SEARCH_DAYS = 4 * 366;
export const WEEKDAY_TOKENS = ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'];

const SHORT_WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];
const SHORT_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const FULL_WEEKDAYS = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'];
const pad2 = (n) => String(n).padStart(2, '0');
const mod = (a, n) => ((a % n) + n) % n;

/** 28..31 by the Gregorian calendar. */
export function daysInMonth(year, month) {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

function dayOf(year, month, day) {
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  return Math.round(date.getTime() / DAY_MS);
}

function civil(day) {
  const date = new Date(day * DAY_MS);
  return { year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate() };
}

/** "YYYY-MM-DD" to a day number; null for any other text or a day that does not exist. */
export function parseDate(text) {
  const m = typeof text === 'string' ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(text) : null;
  if (!m) return null;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return dayOf(year, month, day);
}

/** A day number as "YYYY-MM-DD". */
export function formatDay(day) {
  const c = civil(day);
  return `${String(c.year).padStart(4, '0')}-${pad2(c.month)}-${pad2(c.day)}`;
}

/** 1 (Monday) to 7 (Sunday). */
export function isoWeekday(day) {
  return mod(day + 3, 7) + 1;
}

/** "HH:MM" to minutes of the day, or null. */
export function parseClock(text) {
  const m = typeof text === 'string' ? /^(\d{2}):(\d{2})$/.exec(text) : null;
  if (!m || Number(m[1]) > 23 || Number(m[2]) > 59) return null;
  return Number(m[1]) * 60 + Number(m[2]);
}

/** Minutes of the day as "HH:MM". */
export function minutesToClock(minutes) {
  return `${pad2(Math.floor(minutes / 60))}:${pad2(minutes % 60)}`;
}

/** The local day number and minutes of the day of an instant at an offset. */
export function localDayAndMinutes(ms, offsetMinutes) {
  const shifted = ms + offsetMinutes * MINUTE_MS;
  const day = Math.floor(shifted / DAY_MS);
  return { day, minutes: Math.floor((shifted - day * DAY_MS) / MINUTE_MS) };
}

/** The offset of an IANA zone at an instant in whole minutes; null for a zone that does not read. */
export function zoneOffsetMinutes(zone, ms) {
  let parts;
  try {
    const format = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      hourCycle: 'h23',
      year: 'numeric',
      month: 'numeric',
      day: 'numeric',
      hour: 'numeric',
      minute: 'numeric',
      second: 'numeric'
    });
    parts = Object.fromEntries(format.formatToParts(new Date(ms)).map((p) => [p.type, p.value]));
  } catch {
    return null;
  }
  const date = new Date(0);
  date.setUTCFullYear(Number(parts.year), Number(parts.month) - 1, Number(parts.day));
  date.setUTCHours(Number(parts.hour), Number(parts.minute), Number(parts.second));
  const offset = Math.round((date.getTime() - Math.floor(ms / 1000) * 1000) / MINUTE_MS);
  return Number.isFinite(offset) ? offset : null;
}

function systemZone() {
  try {
    return new Intl.DateTimeFormat().resolvedOptions().timeZone || null;
  } catch {
    return null;
  }
}

/** Today's day number, the minutes of the day and the offset in `zone` (the system's zone when none). */
export function todayInZone(zone, ms) {
  const chosen = zone || systemZone();
  const offset = (chosen ? zoneOffsetMinutes(chosen, ms) : null) ?? 0;
  return { ...localDayAndMinutes(ms, offset), offset };
}

const plainNumber = (text, low, high) => {
  if (!/^\d+$/.test(text) || String(Number(text)) !== text) return null;
  const n = Number(text);
  return n >= low && n <= high ? n : null;
};

/**
 * The stored rule text ("weekly:mon,thu;from=2025-03-03") as
 * {kind, days | n | day | month, anchor}; null for anything that does not read.
 */
export function parseRepeat(text) {
  if (typeof text !== 'string') return null;
  const at = text.indexOf(';from=');
  if (at < 0) return null;
  const anchor = parseDate(text.slice(at + 6));
  if (anchor === null) return null;
  const base = text.slice(0, at);
  if (base === 'daily') return { kind: 'daily', anchor };
  const colon = base.indexOf(':');
  if (colon < 0) return null;
  const head = base.slice(0, colon);
  const rest = base.slice(colon + 1);
  if (head === 'weekly') {
    const days = [false, false, false, false, false, false, false];
    for (const token of rest.split(',')) {
      const i = WEEKDAY_TOKENS.indexOf(token);
      if (i < 0 || days[i]) return null;
      days[i] = true;
    }
    return { kind: 'weekly', days, anchor };
  }
  if (head === 'every') {
    const n = rest.endsWith('d') ? plainNumber(rest.slice(0, -1), 2, 366) : null;
    return n === null ? null : { kind: 'every', n, anchor };
  }
  if (head === 'monthly') {
    const day = plainNumber(rest, 1, 31);
    return day === null ? null : { kind: 'monthly', day, anchor };
  }
  if (head === 'yearly') {
    const m = /^(\d{2})-(\d{2})$/.exec(rest);
    if (!m) return null;
    const [month, day] = [Number(m[1]), Number(m[2])];
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(2024, month)) return null;
    return { kind: 'yearly', month, day, anchor };
  }
  return null;
}

function formatBase(rule) {
  switch (rule.kind) {
    case 'daily':
      return 'daily';
    case 'weekly':
      return `weekly:${WEEKDAY_TOKENS.filter((_, i) => rule.days[i]).join(',')}`;
    case 'every':
      return `every:${rule.n}d`;
    case 'monthly':
      return `monthly:${rule.day}`;
    default:
      return `yearly:${pad2(rule.month)}-${pad2(rule.day)}`;
  }
}

/** The stored text of a rule. */
export function formatRepeat(rule) {
  return `${formatBase(rule)};from=${formatDay(rule.anchor)}`;
}

/** The canonical base of a rule written without its anchor ("every:007d" to "every:7d"), or null. */
export function normalizeRepeatBase(text) {
  if (typeof text !== 'string') return null;
  let base = text.trim();
  if (base.includes(';')) return null;
  base = base
    .replace(/^(monthly:|every:)0+(\d)/, '$1$2')
    .replace(/^(yearly:)(\d{1,2})-(\d{1,2})$/, (_, head, m, d) => `${head}${m.padStart(2, '0')}-${d.padStart(2, '0')}`);
  const rule = parseRepeat(`${base};from=2000-01-01`);
  return rule ? formatBase(rule) : null;
}

/** Whether the rule falls on the day. */
export function repeatFallsOn(rule, day) {
  if (day < rule.anchor) return false;
  const c = () => civil(day);
  switch (rule.kind) {
    case 'daily':
      return true;
    case 'weekly':
      return rule.days[isoWeekday(day) - 1];
    case 'every':
      return (day - rule.anchor) % rule.n === 0;
    case 'monthly': {
      const d = c();
      return d.day === Math.min(rule.day, daysInMonth(d.year, d.month));
    }
    default: {
      const d = c();
      return d.month === rule.month && d.day === Math.min(rule.day, daysInMonth(d.year, rule.month));
    }
  }
}

/** The first day from `day` (and the anchor) on which the rule falls, within 1,464 days; or null. */
export function nextRepeatDay(rule, day) {
  const start = Math.max(day, rule.anchor);
  for (let d = start; d < start + SEARCH_DAYS; d++) if (repeatFallsOn(rule, d)) return d;
  return null;
}

/** What ticking today's box does: not due yet, undo today's occurrence, or tick it. */
export function repeatTickDecision(rule, today, isDone) {
  const next = nextRepeatDay(rule, today);
  if (next === null) return null;
  if (next !== today) return { kind: 'not_due', day: next };
  if (isDone(today)) return { kind: 'untick', day: today, due: today };
  return { kind: 'tick', day: today, due: nextRepeatDay(rule, today + 1) };
}

/** An occurrence slot ("YYYY-MM-DD" or "YYYY-MM-DDTHH:MM") as {day, minutes}, or null. */
export function parseSlot(text) {
  if (typeof text !== 'string') return null;
  const t = text.indexOf('T');
  if (t < 0) {
    const day = parseDate(text);
    return day === null ? null : { day, minutes: null };
  }
  const day = parseDate(text.slice(0, t));
  const minutes = parseClock(text.slice(t + 1));
  return day === null || minutes === null ? null : { day, minutes };
}

/** The rule's days of the last 90 days, newest first, each done, done late, today or missed. */
export function repeatHistory(rule, today, lookup) {
  const entries = [];
  for (let day = today; day >= Math.max(rule.anchor, today - (HISTORY_DAYS - 1)); day--) {
    if (!repeatFallsOn(rule, day)) continue;
    const done = lookup(day);
    if (done && done.day > day) entries.push({ day, state: 'done_late', minutes: done.minutes });
    else if (done) entries.push({ day, state: 'done', minutes: done.minutes });
    else entries.push({ day, state: day === today ? 'today' : 'missed' });
  }
  return entries;
}

/** "today", "tomorrow", "Fri" within the week, else "5 Mar"; the time after a blank. */
export function dayLabel(day, time, today) {
  const diff = day - today;
  let label;
  if (diff === 0) label = 'today';
  else if (diff === 1) label = 'tomorrow';
  else if (diff >= 2 && diff <= 6) label = SHORT_WEEKDAYS[isoWeekday(day) - 1];
  else {
    const c = civil(day);
    label = `${c.day} ${SHORT_MONTHS[c.month - 1]}`;
  }
  return time ? `${label} ${time}` : label;
}

/** The wording of the next due day, or "done HH:MM" for today's occurrence done. */
export function nextDueLabel(rule, dueTime, today, completion) {
  const next = nextRepeatDay(rule, today);
  if (next === null) return null;
  if (next === today && completion) return `done ${minutesToClock(completion.minutes)}`;
  return dayLabel(next, dueTime, today);
}

/** The task's rule, or null. */
export function taskRepeat(task) {
  return task?.repeat ? parseRepeat(task.repeat) : null;
}

/** "YYYY-MM-DD" of the task's next occurrence from today, or null. */
export function taskNextDueDate(task, today) {
  const rule = taskRepeat(task);
  const next = rule ? nextRepeatDay(rule, today) : null;
  return next === null ? null : formatDay(next);
}

function instantOf(text) {
  if (typeof text !== 'string' || text === '') return null;
  const ms = Date.parse(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}/.test(text) ? `${text.replace(' ', 'T')}Z` : text);
  return Number.isFinite(ms) ? ms : null;
}

/** When today's occurrence was done, as local {day, minutes}; null when it was not. */
export function todayCompletion(task, today, zone) {
  const slot = parseSlot(task?.last_done_slot);
  const at = instantOf(task?.last_done_at);
  if (!slot || slot.day !== today || at === null) return null;
  return localDayAndMinutes(at, (zone ? zoneOffsetMinutes(zone, at) : null) ?? 0);
}

/** Whether today's occurrence of a repeating task is done. */
export function todayOccurrenceDone(task, today) {
  const rule = taskRepeat(task);
  const slot = parseSlot(task?.last_done_slot);
  if (!rule || !task.last_done_at || !slot) return false;
  return repeatTickDecision(rule, today, (day) => day === slot.day)?.kind === 'untick';
}

/** The task's next-due wording. */
export function taskNextDueLabel(task, today, zone) {
  const rule = taskRepeat(task);
  return rule ? nextDueLabel(rule, task.due_time, today, todayCompletion(task, today, zone)) : null;
}

/** "Next due ..." for a repeating task that does not fall today; else null. */
export function nextDueNote(task, today, zone) {
  const rule = taskRepeat(task);
  if (!rule || repeatFallsOn(rule, today)) return null;
  const label = taskNextDueLabel(task, today, zone);
  return label === null ? null : `Next due ${label}`;
}

/** The task's history from its occurrences ({slot, done_at}); null without a rule. */
export function taskRepeatHistory(task, occurrences, today, zone) {
  const rule = taskRepeat(task);
  if (!rule) return null;
  const done = new Map();
  for (const o of occurrences ?? []) {
    const slot = parseSlot(o?.slot);
    const at = instantOf(o?.done_at);
    if (!slot || at === null) continue;
    done.set(slot.day, localDayAndMinutes(at, (zone ? zoneOffsetMinutes(zone, at) : null) ?? 0));
  }
  return repeatHistory(rule, today, (day) => done.get(day) ?? null);
}

function ordinal(n) {
  if ([11, 12, 13].includes(n % 100)) return `${n}th`;
  return `${n}${{ 1: 'st', 2: 'nd', 3: 'rd' }[n % 10] ?? 'th'}`;
}

/** The rule in words: "Every Mon, Thu", "Every 3 days", "Monthly, on the 1st". */
export function repeatWords(rule) {
  switch (rule.kind) {
    case 'daily':
      return 'Every day';
    case 'weekly':
      return `Every ${SHORT_WEEKDAYS.filter((_, i) => rule.days[i]).join(', ')}`;
    case 'every':
      return `Every ${rule.n} days`;
    case 'monthly':
      return `Monthly, on the ${ordinal(rule.day)}`;
    default:
      return `Every year, on ${rule.day} ${SHORT_MONTHS[rule.month - 1]}`;
  }
}

/** One line of the history. */
export function historyEntryText(entry, dueTime) {
  if (entry.state === 'done') return `✓ done ${minutesToClock(entry.minutes)}`;
  if (entry.state === 'done_late') return `✓ done late ${minutesToClock(entry.minutes)}`;
  if (entry.state === 'missed') return '✗ missed';
  return dueTime ? `today ${dueTime}` : 'today';
}

const DAY_LIST = new RegExp(
  String.raw`\bevery\s+((?:${FULL_WEEKDAYS.join('|')})s?(?:\s*(?:,|\band\b|&)\s*(?:${FULL_WEEKDAYS.join('|')})s?)*)\b`
);

/** A rule base found in free words ("every monday and thursday" gives "weekly:mon,thu"), or null. */
export function detectRepeat(text, baseDay) {
  const t = String(text ?? '')
    .toLowerCase()
    .replace(/\*+/g, '');
  let m = /\bevery\s+(\d+)\s+days?\b/.exec(t);
  if (m) return `every:${m[1]}d`;
  if (/\bevery\s+other\s+day\b/.test(t)) return 'every:2d';
  if (/\bevery\s+weekdays?\b|\bon\s+weekdays\b|\bmonday\s+to\s+friday\b/.test(t)) return 'weekly:mon,tue,wed,thu,fri';
  m = DAY_LIST.exec(t);
  if (m) {
    const days = FULL_WEEKDAYS.map((name) => new RegExp(`\\b${name}s?\\b`).test(m[1]));
    return days.some(Boolean) ? `weekly:${WEEKDAY_TOKENS.filter((_, i) => days[i]).join(',')}` : null;
  }
  if (/\b(?:every|each)\s+(?:morning|day|evening|night|afternoon)\b|\bdaily\b/.test(t)) return 'daily';
  const c = civil(baseDay);
  if (/\bevery\s+week\b|\bweekly\b/.test(t)) return `weekly:${WEEKDAY_TOKENS[isoWeekday(baseDay) - 1]}`;
  if (/\bevery\s+month\b|\bmonthly\b/.test(t)) return `monthly:${c.day}`;
  if (/\bevery\s+year\b|\byearly\b|\bannually\b/.test(t)) return `yearly:${pad2(c.month)}-${pad2(c.day)}`;
  return null;
}

/** For a task without a repeat: the rule its words suggest, anchored today, with its words; or null. */
export function repeatOffer(task, today) {
  if (task?.repeat) return null;
  const base = parseDate(task?.due_date) ?? today;
  const found = detectRepeat(`${task?.title ?? ''}\n${task?.details ?? ''}`, base);
  const normal = found === null ? null : normalizeRepeatBase(found);
  if (normal === null) return null;
  const text = `${normal};from=${formatDay(today)}`;
  const rule = parseRepeat(text);
  if (!rule) return null;
  const words = repeatWords(rule);
  return { rule: text, words: words[0].toLowerCase() + words.slice(1) };
}
