// What the daily desk and the sidebar derive from the loaded rows: the
// filtered, sorted and grouped tasks, the day strip and upcoming panel, the
// filter summary, and where each project sits in the tree. Pure functions;
// "today" is a "YYYY-MM-DD" in the user's zone and "now" its "HH:MM".

import { projectDisplayName } from '$lib/access.js';
import { formatDay, nextRepeatDay, parseDate, parseRepeat, repeatFallsOn } from '$lib/repeat.js';

export const DUE_BUCKETS = [
  { key: 'overdue', label: 'Overdue' },
  { key: 'today', label: 'Today' },
  { key: 'tomorrow', label: 'Tomorrow' },
  { key: 'week', label: 'Next 7 days' },
  { key: 'later', label: 'Later' },
  { key: 'none', label: 'No due date' }
];

const PRIORITY_RANK = { critical: 0, high: 1, normal: 2, low: 3 };
export const MAKER_LABELS = { all: 'Anyone', me: 'Me', agent: 'Agents' };

/** 0 for critical to 3 for low; 9 for anything else. */
export function priorityOrder(priority) {
  return Object.hasOwn(PRIORITY_RANK, priority) ? PRIORITY_RANK[priority] : 9;
}

/** The text that orders tasks by due date and time, missing ones last. */
export function dueSortKey(date, time) {
  if (!date) return '9999-99-99T99:99';
  return `${date}T${time || '99:99'}`;
}

// Locale rules, not code points, for titles and group labels.
const collator = new Intl.Collator();
export const compareText = (a, b) => collator.compare(String(a ?? ''), String(b ?? ''));

const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

/** "Monday, March 3" of a date; the text itself when it is no date. */
export function longDayLabel(date) {
  const day = parseDate(date);
  if (day === null) return String(date ?? '');
  const d = new Date(day * 86400000);
  return `${WEEKDAYS[d.getUTCDay()]}, ${MONTHS[d.getUTCMonth()]} ${d.getUTCDate()}`;
}

/** The short weekday ("Mon") and day of the month of a date. */
export function stripDayParts(date) {
  const d = new Date(parseDate(date) * 86400000);
  return { weekday: WEEKDAYS[d.getUTCDay()].slice(0, 3), dayOfMonth: d.getUTCDate() };
}

/** The date `n` days after a date. */
export function addDays(date, n) {
  return formatDay(parseDate(date) + n);
}

/** Whether a task counts as made by an agent. */
export const madeByAgent = (task) => task.origin === 'mcp';

/**
 * The filtered tasks: every filter but the date scope, sorted, open ones
 * ahead of done ones when all statuses show newest first. The task `keptId`
 * (one an inline edit holds) passes every filter.
 */
export function filterTasks(tasks, { priority = 'all', status = 'all', maker = 'me', search = '', sort = 'newest', keptId = null }) {
  const needle = search.trim().toLowerCase();
  const kept = tasks.filter(
    (t) =>
      t.id === keptId ||
      ((priority === 'all' || t.priority === priority) &&
      (status === 'all' || t.status === status) &&
      (maker === 'all' || (maker === 'agent' ? madeByAgent(t) : !madeByAgent(t))) &&
      (needle === '' ||
        String(t.title ?? '').toLowerCase().includes(needle) ||
        String(t.details ?? '').toLowerCase().includes(needle)))
  );
  const compare = {
    newest: (a, b) => (a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : 0),
    oldest: (a, b) => (a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0),
    due: (a, b) => {
      const [x, y] = [dueSortKey(a.due_date, a.due_time), dueSortKey(b.due_date, b.due_time)];
      return x < y ? -1 : x > y ? 1 : 0;
    },
    priority: (a, b) => priorityOrder(a.priority) - priorityOrder(b.priority),
    title: (a, b) => compareText(a.title, b.title)
  }[sort];
  // The list comes in the back end's order, newest first with the done ones
  // last, so a part already in order is taken as it is: a stable sort would
  // leave it so. Splitting before sorting gives what sorting first would.
  const ordered = (part) => (!compare || inOrder(part, compare) ? part : [...part].sort(compare));
  if (status === 'all' && sort === 'newest') {
    const open = [];
    const done = [];
    for (const t of kept) (t.status === 'done' ? done : open).push(t);
    const first = ordered(open);
    const last = ordered(done);
    return first.length === 0 ? last : last.length === 0 ? first : first.concat(last);
  }
  return ordered(kept);
}

function inOrder(list, compare) {
  for (let i = 1; i < list.length; i++) if (compare(list[i - 1], list[i]) > 0) return false;
  return true;
}

/** The day a date scope stands for, or null for all tasks. */
export function scopeDay(scope, today) {
  if (scope.kind === 'all') return null;
  return scope.kind === 'day' ? scope.date : today;
}

// A list holds many tasks with one rule text each of a few kinds: each text is
// read once, not once per task and day. Rules are only read, never changed.
const rules = new Map();
function ruleOf(task) {
  const text = task?.repeat;
  if (!text) return null;
  let rule = rules.get(text);
  if (rule === undefined) {
    if (rules.size >= 4096) rules.clear();
    rule = parseRepeat(text);
    rules.set(text, rule);
  }
  return rule;
}

/** Whether a task is on a day: its valid rule falls on it, or (without one) it is due then. */
export function taskOnDay(task, date) {
  const rule = ruleOf(task);
  if (rule) return repeatFallsOn(rule, parseDate(date));
  return task.due_date === date;
}

/**
 * The tasks in view: the filtered tasks on the scope's day, and the kept task
 * (by id) wherever its date now falls, so an edit that moves it off the day
 * does not take its row away while the edit runs.
 */
export function tasksInView(filtered, scope, today, keptId = null) {
  const date = scopeDay(scope, today);
  if (date === null) return filtered;
  const day = parseDate(date);
  return filtered.filter((t) => {
    if (t.id === keptId) return true;
    const rule = ruleOf(t);
    return rule ? repeatFallsOn(rule, day) : t.due_date === date;
  });
}

// What sorting a list into due groups reads of today, worked out once per list.
function dueDays(today) {
  return { today, day: parseDate(today), tomorrow: addDays(today, 1), week: addDays(today, 7) };
}

function bucketOf(task, days, now) {
  let date = task.due_date;
  let time = task.due_time;
  const rule = ruleOf(task);
  if (rule) {
    const next = nextRepeatDay(rule, days.day);
    date = next === null ? task.due_date : formatDay(next);
    time = null;
  }
  if (!date) return 'none';
  if (date < days.today || (date === days.today && time && time < now)) return 'overdue';
  if (date === days.today) return 'today';
  if (date === days.tomorrow) return 'tomorrow';
  if (date <= days.week) return 'week';
  return 'later';
}

/** Which due group a task falls in ("overdue" .. "none"). */
export function dueBucket(task, today, now) {
  return bucketOf(task, dueDays(today), now);
}

/** The tasks in view as labelled groups, empty ones left out; one unlabelled group for "none". */
export function groupTasks(tasks, grouping, today, now) {
  if (grouping === 'none') return tasks.length ? [{ key: 'all', label: null, tasks }] : [];
  const groups = new Map();
  const add = (key, label, task) => {
    let group = groups.get(key);
    if (!group) groups.set(key, (group = { key, label: label(), tasks: [] }));
    group.tasks.push(task);
  };
  const days = dueDays(today);
  for (const t of tasks) {
    if (grouping === 'project') add(t.project_id, () => projectDisplayName(t.project_name, t.project_id), t);
    else if (grouping === 'priority') add(t.priority, () => t.priority, t);
    else if (grouping === 'status') add(t.status, () => t.status, t);
    else {
      const key = bucketOf(t, days, now);
      add(key, () => DUE_BUCKETS.find((b) => b.key === key).label, t);
    }
  }
  const list = [...groups.values()];
  if (grouping === 'priority') return list.sort((a, b) => priorityOrder(a.key) - priorityOrder(b.key));
  if (grouping === 'due') return list.sort((a, b) => DUE_BUCKETS.findIndex((x) => x.key === a.key) - DUE_BUCKETS.findIndex((x) => x.key === b.key));
  return list.sort((a, b) => compareText(a.label, b.label));
}

/** How many rows the list draws first, and how many more each time its end nears the view. */
export const ROWS_FIRST = 60;
export const ROWS_MORE = 120;

/**
 * The groups as far as the first `limit` tasks, each with `count`, the number
 * of its tasks in the whole list: a long list is drawn in parts, its counts whole.
 */
export function drawnGroups(groups, limit) {
  const drawn = [];
  let left = limit;
  for (const g of groups) {
    if (left <= 0) break;
    drawn.push({ ...g, count: g.tasks.length, tasks: g.tasks.length > left ? g.tasks.slice(0, left) : g.tasks });
    left -= g.tasks.length;
  }
  return drawn;
}

/** The line under the list heading: "Open tasks · high priority · Search active · Grouped by due". */
export function filterSummary({ status, priority, search, grouping }) {
  return [
    status === 'open' ? 'Open tasks' : status === 'done' ? 'Completed tasks' : 'Open and completed',
    priority !== 'all' ? `${priority} priority` : '',
    search.trim() ? 'Search active' : '',
    grouping !== 'none' ? `Grouped by ${grouping}` : ''
  ]
    .filter(Boolean)
    .join(' · ');
}

// "YYYY-MM-DD HH:MM:SS" read as UTC; null for anything else.
function createdAtMs(text) {
  const m = typeof text === 'string' ? /^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2}:\d{2})$/.exec(text) : null;
  if (!m) return null;
  const ms = Date.parse(`${m[1]}T${m[2]}Z`);
  return Number.isFinite(ms) ? ms : null;
}

// "YYYY-MM-DD HH:MM:SS" of an instant, in UTC: such texts order as their instants do.
const createdAtText = (ms) => new Date(ms).toISOString().slice(0, 19).replace('T', ' ');

/** The task added in the last ten minutes that the list does not show, or null. */
export function recentlyAddedHidden(tasks, inView, nowMs) {
  let latest = null;
  let latestMs = -Infinity;
  // Only texts inside the window (one second wider each side) are read as instants.
  const valid = Number.isFinite(nowMs) && Math.abs(nowMs) < 8.64e15 - 1e6;
  const from = valid ? createdAtText(nowMs - 601000) : '';
  const to = valid ? createdAtText(nowMs + 61000) : '';
  for (const t of tasks) {
    if (valid && !(typeof t.created_at === 'string' && t.created_at >= from && t.created_at <= to)) continue;
    const ms = createdAtMs(t.created_at);
    if (ms === null || ms < nowMs - 600000 || ms > nowMs + 60000) continue;
    if (ms > latestMs) [latest, latestMs] = [t, ms];
  }
  if (!latest || inView.some((t) => t.id === latest.id)) return null;
  return latest;
}

/** The seven days of the strip from today, with the number of filtered tasks on each. */
export function dayStrip(filtered, today) {
  // One pass over the list for all seven days.
  const first = parseDate(today);
  const dates = Array.from({ length: 7 }, (_, i) => addDays(today, i));
  const counts = new Array(7).fill(0);
  for (const t of filtered) {
    const rule = ruleOf(t);
    if (rule) {
      for (let i = 0; i < 7; i++) if (repeatFallsOn(rule, first + i)) counts[i]++;
    } else if (t.due_date) {
      const i = dates.indexOf(t.due_date);
      if (i >= 0) counts[i]++;
    }
  }
  return dates.map((date, i) => {
    const count = counts[i];
    const label = `${longDayLabel(date)}, ${count} ${count === 1 ? 'task matches' : 'tasks match'} your filters`;
    return { date, count, label, today: i === 0, ...stripDayParts(date) };
  });
}

/** Up to three open filtered tasks due after the reference day, soonest first. */
export function upcomingTasks(filtered, referenceDay) {
  // The three soonest in one pass, the earlier of two equal ones first: no sort of every later task.
  const best = [];
  for (const t of filtered) {
    if (t.status === 'done' || !t.due_date || !(t.due_date > referenceDay)) continue;
    const key = dueSortKey(t.due_date, t.due_time);
    if (best.length === 3 && !(key < best[2].key)) continue;
    let at = best.length;
    while (at > 0 && key < best[at - 1].key) at--;
    best.splice(at, 0, { t, key });
    if (best.length > 3) best.pop();
  }
  return best.map((x) => x.t);
}

/** The line under the desk title: "Cardstock, made by you". */
export function scopeCopy(project, maker) {
  const who = { me: 'made by you', agent: 'made by agents', all: 'made by anyone' }[maker] ?? 'made by anyone';
  return `${project ? projectDisplayName(project.name, project.id) : 'all projects'}, ${who}`;
}

/** The open tasks of a project the maker filter counts. */
export function openCountFor(project, maker) {
  const all = project.open_count ?? 0;
  const agent = project.open_by_agent ?? 0;
  if (maker === 'agent') return agent;
  if (maker === 'me') return all - agent;
  return all;
}

/** Where the sidebar shows a project: "folder", "root", "underArchivedFolder" or "archivedLoose". */
export function projectPlacement(project, folders) {
  const folder = project.folder_id ? folders.find((f) => f.id === project.folder_id) : undefined;
  if (!project.archived) return folder && !folder.archived ? 'folder' : 'root';
  return folder && folder.archived ? 'underArchivedFolder' : 'archivedLoose';
}

/** Whether some projects are shared with others and some are not: only then are marks shown. */
export function mixedSharing(projects) {
  return projects.some((p) => p.shared_with_others === true) && projects.some((p) => p.shared_with_others !== true);
}

/** The sidebar's tree: visible folders with their projects and counts, root projects, the archived section. */
export function sidebarTree(projects, folders, maker) {
  const placed = projects.map((p) => ({ p, at: projectPlacement(p, folders) }));
  const mixed = mixedSharing(projects);
  const visible = folders
    .filter((f) => !f.archived)
    .map((folder) => {
      const list = placed.filter((x) => x.at === 'folder' && x.p.folder_id === folder.id).map((x) => x.p);
      return {
        folder,
        projects: list,
        count: list.reduce((n, p) => n + openCountFor(p, maker), 0),
        sharedWork: mixed && projects.some((p) => p.folder_id === folder.id && p.shared_with_others === true)
      };
    });
  return {
    mixed,
    folders: visible,
    root: placed.filter((x) => x.at === 'root').map((x) => x.p),
    archivedFolders: folders.filter((f) => f.archived),
    archivedLoose: placed.filter((x) => x.at === 'archivedLoose').map((x) => x.p)
  };
}
