// The search palette's ranking: title matches before details matches, open
// before done, earlier and shorter first; at most eight.

import { compareText } from '$lib/dashboard/list.js';

export const PALETTE_LIMIT = 8;

// Each row's lower-cased texts, made on its first search: rows are replaced,
// never changed in place, so a key typed into the palette reads a large list
// without lower-casing all of it again.
const lowered = new WeakMap();
function searchText(task) {
  let text = lowered.get(task);
  if (!text) {
    text = { title: String(task.title ?? '').toLowerCase(), details: String(task.details ?? '').toLowerCase() };
    lowered.set(task, text);
  }
  return text;
}

/** Lower-cases these rows' texts now, so a later search reads them as they are. */
export function indexForSearch(tasks) {
  for (const task of tasks ?? []) searchText(task);
}

/**
 * The tasks that contain the query in their title or (only then) their
 * details, best first, at most eight. An empty query finds nothing.
 * @param {string} query
 * @param {Array<{title: string, details?: string | null, status: string}>} tasks
 */
export function rankPaletteMatches(query, tasks) {
  const q = String(query ?? '').trim().toLowerCase();
  if (q === '') return [];
  // The best eight kept in order as the list is read: a single letter can
  // match most of a large list, and sorting all of that by locale rules
  // holds the page for a second on every key.
  const best = [];
  for (const task of tasks) {
    const text = searchText(task);
    let at = text.title.indexOf(q);
    let score = 0;
    if (at < 0) {
      at = text.details.indexOf(q);
      score = 2;
    }
    if (at < 0) continue;
    const title = String(task.title ?? '');
    const found = { task, score: score + (task.status === 'done' ? 1 : 0), at, length: title.length, title };
    if (best.length === PALETTE_LIMIT && !(rank(found, best[PALETTE_LIMIT - 1]) < 0)) continue;
    // After every equal one: an earlier row keeps its place before a later equal one.
    let i = best.length;
    while (i > 0 && rank(found, best[i - 1]) < 0) i--;
    best.splice(i, 0, found);
    if (best.length > PALETTE_LIMIT) best.pop();
  }
  return best.map((f) => f.task);
}

const rank = (a, b) => a.score - b.score || a.at - b.at || a.length - b.length || compareText(a.title, b.title);
