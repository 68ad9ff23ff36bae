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

/**
 * The tasks that contain the query in their title or (only then) their
 * details, best first, at most eight. An empty query finds nothing.
 * @param {string} query
 * @param {Array<{title: string, details?: string | null, status: string}>} tasks
 */
export function rankPaletteMatches(query, tasks) {
  const q = String(query ?? '').trim().toLowerCase();
  if (q === '') return [];
  const found = [];
  for (const task of tasks) {
    const title = String(task.title ?? '');
    const text = searchText(task);
    let at = text.title.indexOf(q);
    let score = 0;
    if (at < 0) {
      at = text.details.indexOf(q);
      score = 2;
    }
    if (at < 0) continue;
    found.push({ task, score: score + (task.status === 'done' ? 1 : 0), at, length: title.length, title });
  }
  found.sort((a, b) => a.score - b.score || a.at - b.at || a.length - b.length || compareText(a.title, b.title));
  return found.slice(0, PALETTE_LIMIT).map((f) => f.task);
}
