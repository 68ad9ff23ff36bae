// The arithmetic of the calendar and timeline views: the month grid, moving
// the anchor, a day's tasks, the hour grid's blocks and lanes, and the
// timeline's buckets. Pure functions over "YYYY-MM-DD" dates, weeks from
// Monday; no time zones (the dates are already the user's).

import { daysInMonth, formatDay, isoWeekday, parseClock, parseDate } from '$lib/repeat.js';
import { DUE_BUCKETS, groupTasks, madeByAgent } from '$lib/dashboard/list.js';

export const HOUR_PX = 52;
export const DAY_PX = 24 * HOUR_PX;
export const MIN_BLOCK_MINUTES = 30;
export const MIN_BLOCK_PX = 24;
export const DEFAULT_FIT = 3;

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
const SHORT_WEEKDAYS = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];

/** The tasks the calendars show: every loaded task the maker filter lets through. */
export function makerFiltered(tasks, maker) {
  if (maker === 'all') return tasks;
  return tasks.filter((t) => (maker === 'agent' ? madeByAgent(t) : !madeByAgent(t)));
}

const parts = (date) => {
  const [y, m, d] = date.split('-').map(Number);
  return { y, m, d };
};

/** The date `n` days after `date`. */
export const shiftDays = (date, n) => formatDay(parseDate(date) + n);

/** The Monday on or before `date`. */
export const mondayOf = (date) => shiftDays(date, 1 - isoWeekday(parseDate(date)));

/** `date` moved by `n` months, its day of the month cut to the target month's last day. */
export function shiftMonths(date, n) {
  const { y, m, d } = parts(date);
  const index = y * 12 + (m - 1) + n;
  const year = Math.floor(index / 12);
  const month = (index % 12) + 1;
  const day = Math.min(d, daysInMonth(year, month));
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

/** The anchor after "←" (-1) or "→" (+1) in a mode. */
export function moveAnchor(mode, anchor, step) {
  if (mode === 'month') return shiftMonths(anchor, step);
  return shiftDays(anchor, mode === 'week' ? 7 * step : step);
}

/** "March 2026". */
export function monthTitle(anchor) {
  const { y, m } = parts(anchor);
  return `${MONTHS[m - 1]} ${y}`;
}

/** The 42 days of the anchor's month grid, from the Monday on or before the 1st. */
export function monthGrid(anchor, today) {
  const { y, m } = parts(anchor);
  const first = `${String(y).padStart(4, '0')}-${String(m).padStart(2, '0')}-01`;
  const start = parseDate(mondayOf(first));
  return Array.from({ length: 42 }, (_, i) => {
    const date = formatDay(start + i);
    const weekday = isoWeekday(start + i);
    return { date, day: parts(date).d, outside: parts(date).m !== m, today: date === today, weekend: weekday >= 6 };
  });
}

/** The seven dates of the anchor's week, Monday first. */
export function weekDates(anchor) {
  const monday = mondayOf(anchor);
  return Array.from({ length: 7 }, (_, i) => shiftDays(monday, i));
}

/** The start minute of a task with a valid "HH:MM" due time, else null (an all-day item). */
export const startMinute = (task) => parseClock(task?.due_time);

/** A day's tasks: due that day, by time with untimed ones last. */
export function tasksOnDay(tasks, date) {
  return tasks
    .filter((t) => typeof t.due_date === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(t.due_date) && t.due_date === date)
    .map((t, i) => ({ t, i, key: t.due_time || '99:99' }))
    .sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : a.i - b.i))
    .map((x) => x.t);
}

/** How many tasks fit a month cell whose stack is `height` px high (3 before it is measured). */
export function cellFit(height) {
  if (!(height > 0)) return DEFAULT_FIT;
  return Math.max(1, Math.floor((height - 18) / 21));
}

/** What a month cell shows: the tasks and how many more it leaves out. */
export function cellItems(dayTasks, fit) {
  if (dayTasks.length <= fit) return { shown: dayTasks, more: 0 };
  const keep = Math.max(0, fit - 1);
  return { shown: dayTasks.slice(0, keep), more: dayTasks.length - keep };
}

/**
 * One day's timed tasks as blocks with lanes: {task, start, end, lane, lanes}.
 * A block lasts its estimate (at least 30 minutes) and ends at midnight at
 * the latest. Overlapping blocks form a cluster that shares its lane count.
 */
export function layoutTimedBlocks(tasks) {
  const blocks = tasks
    .map((task) => {
      const start = startMinute(task);
      if (start === null) return null;
      const length = Math.max(MIN_BLOCK_MINUTES, Number(task.estimate_minutes) || 0);
      return { task, start, end: Math.min(24 * 60, start + length), lane: 0, lanes: 1 };
    })
    .filter(Boolean)
    .sort((a, b) => a.start - b.start || (a.task.id < b.task.id ? -1 : a.task.id > b.task.id ? 1 : 0));
  let cluster = [];
  let clusterEnd = -1;
  const close = () => {
    const lanes = Math.max(0, ...cluster.map((b) => b.lane)) + 1;
    for (const b of cluster) b.lanes = lanes;
    cluster = [];
  };
  for (const block of blocks) {
    if (cluster.length && block.start >= clusterEnd) close();
    if (!cluster.length) clusterEnd = block.end;
    else clusterEnd = Math.max(clusterEnd, block.end);
    const used = new Set(cluster.filter((b) => b.end > block.start).map((b) => b.lane));
    let lane = 0;
    while (used.has(lane)) lane++;
    block.lane = lane;
    cluster.push(block);
  }
  if (cluster.length) close();
  return blocks;
}

/** Where a block sits in its day column: top and height in px, left and width as CSS lengths. */
export function blockGeometry(block) {
  const height = Math.max(MIN_BLOCK_PX, ((block.end - block.start) / 60) * HOUR_PX - 2);
  const top = Math.min((block.start / 60) * HOUR_PX, DAY_PX - height);
  return {
    top,
    height,
    left: `calc(${(block.lane / block.lanes) * 100}% + 2px)`,
    width: `calc(${100 / block.lanes}% - 4px)`
  };
}

/** Where the hour grid first scrolls to: the hour before the earliest timed start (8 without one). */
export function initialScroll(tasks) {
  const starts = tasks.map(startMinute).filter((m) => m !== null);
  const hour = starts.length ? Math.floor(Math.min(...starts) / 60) : 8;
  return Math.max(0, (hour - 1) * HOUR_PX - 8);
}

/** "WED 03-05" for the timeline's headings. */
export function timelineDay(date) {
  const { m, d } = parts(date);
  const weekday = SHORT_WEEKDAYS[isoWeekday(parseDate(date)) % 7];
  return `${weekday} ${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`;
}

/** The timeline's order: the open tasks by due date, missing dates last, else as loaded. */
export function timelineOrder(tasks) {
  return tasks
    .filter((t) => t.status !== 'done')
    .map((t, i) => ({ t, i, key: t.due_date || '9999-99-99' }))
    .sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : a.i - b.i))
    .map((x) => x.t);
}

const ALWAYS_SHOWN = new Set(['today', 'tomorrow']);

/**
 * The timeline's buckets over tasks in `timelineOrder`, in due bucket order,
 * empty ones left out except today and tomorrow. One pass: a large store is
 * bucketed again at every minute's tick.
 */
export function timelineBuckets(ordered, today, now) {
  const groups = new Map(groupTasks(ordered, 'due', today, now).map((g) => [g.key, g.tasks]));
  return DUE_BUCKETS.map((b) => ({
    key: b.key,
    label: b.label,
    day: b.key === 'today' ? today : b.key === 'tomorrow' ? shiftDays(today, 1) : null,
    tasks: groups.get(b.key) ?? []
  })).filter((b) => b.tasks.length || ALWAYS_SHOWN.has(b.key));
}

/**
 * The buckets as far as the first `limit` tasks, each with `count`, its whole
 * size: a long timeline is drawn in parts. Today and tomorrow stay, with
 * their counts, before the part reaches them.
 */
export function drawnBuckets(buckets, limit) {
  const drawn = [];
  let left = limit;
  for (const b of buckets) {
    if (left <= 0 && !ALWAYS_SHOWN.has(b.key)) continue;
    const tasks = b.tasks.length > left ? b.tasks.slice(0, Math.max(0, left)) : b.tasks;
    drawn.push({ ...b, count: b.tasks.length, tasks });
    left -= tasks.length;
  }
  return drawn;
}
