// Derived lists and wording of the settings sheet's sections.

/** The sentence a failed command or check leaves: the back end's text as sent, or an error's message. */
export function errorText(error) {
  return typeof error === 'string' ? error : (error?.message ?? String(error));
}

/**
 * A byte count as people read it: "0 B" for anything that is not a finite,
 * non-negative number. (Shared with the transcripts view's saved sizes.)
 */
export function formatBytes(n) {
  if (typeof n !== 'number' || !Number.isFinite(n) || n < 0) return '0 B';
  if (n < 1024) return `${Math.round(n)} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(0)} KB`;
  if (n < 1024 ** 3) return `${(n / 1024 ** 2).toFixed(1)} MB`;
  return `${(n / 1024 ** 3).toFixed(2)} GB`;
}

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** "Currently <size> across <n> capture(s)." */
export function recordingsText(stats) {
  return `Currently ${formatBytes(stats.bytes)} across ${plural(stats.captures, 'capture')}.`;
}

/** "Deleted recordings from <n> capture(s)" */
export function deletedRecordingsText(n) {
  return `Deleted recordings from ${plural(n, 'capture')}`;
}

/** The model ids to offer: the stored one first when the catalogue lacks it. */
export function modelOptions(list, current) {
  const ids = Array.isArray(list) ? list : [];
  if (!current || ids.includes(current)) return ids;
  return [current, ...ids];
}

/**
 * The time-zone select: "System default" (""), then the stored zone when the
 * web view does not list it, then every listed zone in order.
 */
export function timezoneOptions(supported, current) {
  const zones = Array.isArray(supported) ? supported : [];
  const options = [{ value: '', label: 'System default' }];
  if (current && !zones.includes(current)) options.push({ value: current, label: current });
  for (const zone of zones) options.push({ value: zone, label: zone });
  return options;
}

export const PLAN_DAYS = [
  ['mon', 'Monday'],
  ['tue', 'Tuesday'],
  ['wed', 'Wednesday'],
  ['thu', 'Thursday'],
  ['fri', 'Friday'],
  ['sat', 'Saturday'],
  ['sun', 'Sunday']
];

/** The line under the day switches. */
export function planDaysText(days, time) {
  const any = PLAN_DAYS.some(([key]) => days?.[key]);
  return any ? `A plan is proposed on the days above, at ${time}.` : 'No days selected, so no plan will be proposed.';
}

const titleKey = (title) => (typeof title === 'string' ? title.trim().toLowerCase() : '');

/** The compared forms of the titles that two or more events of `events` share. */
export function repeatedTitleKeys(events) {
  const counts = new Map();
  for (const event of events ?? []) {
    const key = titleKey(event?.title);
    if (key) counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return new Set([...counts].filter(([, n]) => n > 1).map(([key]) => key));
}

/** Whether `event`'s title is one of `repeated`. */
export function isRepeatedTitle(repeated, event) {
  const key = titleKey(event?.title);
  return key !== '' && repeated.has(key);
}

/** The note above a day's events when titles repeat; "" when none do. */
export function repeatedTitlesNote(count) {
  if (count === 0) return '';
  const subject = count === 1 ? '1 title appears' : `${count} titles appear`;
  return `${subject} more than once on this day - marked below. Check the times before removing: a repeated title is usually a duplicate, but two real appointments can share a name.`;
}

/** The gh status line: {text, tone: "ok" | "warn"}, or null before it is known. */
export function ghStatusLine(status) {
  if (!status) return null;
  if (status.logged_in) {
    return { text: status.account ? `gh: logged in as ${status.account}` : 'gh: logged in', tone: 'ok' };
  }
  if (status.available) {
    return { text: 'gh CLI found but not logged in - run `gh auth login` in a terminal', tone: 'warn' };
  }
  return { text: 'gh CLI not found - install GitHub CLI to enable done-detection', tone: 'warn' };
}

/**
 * The Claude Code mod row from its status: {text, action: "install" |
 * "update" | null, current}, or null when there is no row to show.
 */
export function claudeModRow(status) {
  switch (status?.state) {
    case 'no_claude':
      return { text: `Vantu mod: ${status.why ?? ''}`, action: null, current: false };
    case 'too_old':
      return {
        text: `Vantu mod needs Claude Code ${status.need ?? ''} or later (this is ${status.have ?? ''})`,
        action: null,
        current: false
      };
    case 'not_installed':
      return { text: 'Vantu mod: not installed', action: 'install', current: false };
    case 'outdated':
      return { text: `Vantu mod ${status.installed ?? ''} → ${status.bundled ?? status.version ?? ''}`, action: 'update', current: false };
    case 'current':
      return { text: `Vantu mod ${status.version ?? status.installed ?? ''} ✓`, action: null, current: true };
    default:
      return null;
  }
}

/** The page-wide live region: every non-empty message joined with ". ". */
export function liveRegionText(messages) {
  return messages.filter((m) => typeof m === 'string' && m !== '').join('. ');
}

/** The explanation an armed "claude-code" target shows before its second click. */
export function claudeArmedText(installed) {
  return installed
    ? 'Remove also removes the vantu-tasks Claude Code mod. Press Remove again to go ahead.'
    : "Install also adds the vantu-tasks Claude Code mod: your open tasks above Claude Code's prompt, and /vantu for the list. It runs Claude Code's own command, claude plugin install vantu-tasks@vantu, and needs Claude Code 2.1.287 or later. Press Install again to go ahead.";
}
