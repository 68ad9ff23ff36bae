// How one transcript history entry reads on its card, and the view's fixed
// sentences: badges, what it allows, its outcome, the file name a saved
// recording is offered under. Pure.

import { historyBodyKind, localFlag, parseAnswerPairs, platformLabel, pluralSuffix } from '$lib/shared.js';
import { actionLines, parseActions } from './wording.js';

export const PAGE_SIZE = 200;
export const ROW_NOTE_MS = 6000;

/** The actions log holds something that may be undone. */
export function hasAppliedActions(entry) {
  const text = entry?.actions_json;
  return typeof text === 'string' && text !== '' && text !== '[]';
}

/** Undo is offered: allowed here, not undone yet, and something was applied. */
export function canUndo(entry) {
  return localFlag(entry, 'can_undo') && !entry.undone_at && hasAppliedActions(entry);
}

export function rerunTooltip(entry) {
  return hasAppliedActions(entry) && !entry.undone_at
    ? 'Undo first, then Re-run applies fresh decisions'
    : 'Re-run the AI on this transcript (applies new decisions)';
}

/** The recording is kept on this device. */
export function hasLocalAudio(entry) {
  return entry?.is_local === true && entry?.has_audio === true;
}

// A UTC time text as the back end writes it: "2025-03-04 09:05:07" or
// "2025-03-04T09:05:07.123Z".
const UTC_TIME = /^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2}:\d{2})(?:\.\d+)?Z?$/;

/** "capture-2025-03-04-09-05-07.wav" for a capture made at 2025-03-04 09:05:07 UTC. */
export function audioFileName(createdAt) {
  const text = String(createdAt ?? '');
  const m = UTC_TIME.exec(text);
  const stamp = m ? `${m[1]} ${m[2]}` : text;
  return `capture-${stamp.replace(/[: ]/g, '-')}.wav`;
}

export function durationLabel(totalMs) {
  return `${(totalMs / 1000).toFixed(1)}s`;
}

export function platformTooltip(platform) {
  const label = platformLabel(platform);
  return platform && platform !== 'unknown' && label !== 'Unknown platform'
    ? `Submitted from ${label}`
    : 'This older entry has no recorded platform';
}

/** The badges of a card in order: {text, warn, title}. */
export function entryBadges(entry) {
  const badges = [];
  const add = (text, extra = {}) => badges.push({ text, warn: false, title: null, ...extra });
  const state = { local_only: 'on this device', pending: 'waiting to sync', received: 'synced copy' }[entry.sync_state];
  if (state) add(state);
  if (entry.error_message) add('incomplete', { warn: true });
  if (entry.had_screenshot) add('screenshot');
  if (entry.had_image) add('clip image');
  if (entry.clip_text) add('clip text');
  const kind = entry.input_kind || entry.origin;
  if (kind && kind !== 'voice' && kind !== 'unknown') add(kind);
  if (entry.original_transcript) add('edited', { title: `Original: ${entry.original_transcript}` });
  if (entry.undone_at) add('undone', { warn: true });
  if (typeof entry.total_ms === 'number') add(durationLabel(entry.total_ms));
  return badges;
}

/** The answers given to the entry's questions: lines, or null when the log does not read. */
export function answerLines(entry) {
  const pairs = parseAnswerPairs(entry.answers_json);
  return pairs === null ? null : pairs.map(([q, a]) => `${q} -> ${a}`);
}

/** What the capture did: {kind: "lines", lines} or {kind: "text", text}. */
export function entryOutcome(entry, titles) {
  const actions = parseActions(entry.actions_json);
  const count = actions === null ? 1 : actions.length;
  const kind = historyBodyKind(entry, count);
  if (kind === 'result_lines') return { kind: 'lines', lines: entry.result_lines.map((l) => l.text) };
  if (kind === 'actions') return { kind: 'lines', lines: actionLines(entry.actions_json, titles) };
  if (entry.actions_json !== null && entry.actions_json !== undefined) return { kind: 'text', text: 'No actions taken' };
  if (entry.error_message) return { kind: 'text', text: 'No result was recorded for this attempt.' };
  if (entry.can_rerun) return { kind: 'text', text: 'Not filed yet. Re-run AI to finish it.' };
  return { kind: 'text', text: 'Decisions not recorded (captured before the decision log existed)' };
}

export function missingTranscriptText(entry) {
  return hasLocalAudio(entry)
    ? 'Not transcribed - the recording was kept. Retry to transcribe it.'
    : 'No transcript was recorded for this entry.';
}

export function emptyHistoryText(signedIn) {
  return signedIn
    ? 'No transcript history here yet. Speak or type a task to add an entry, or use Sync now to check your other devices.'
    : 'No transcript history here yet. Speak or type a task to add an entry.';
}

export function pendingText(n) {
  return `${n} change${pluralSuffix(n)} waiting to sync.`;
}

export function attentionTitle(n) {
  return n === 1 ? `${n} entry needs attention` : `${n} entries need attention`;
}

export function localHistoryText(n, email) {
  const one = n === 1;
  return (
    `${n} capture${pluralSuffix(n)} on this device ${one ? "isn't" : "aren't"} linked to an account. ` +
    `Import ${one ? 'it' : 'them'} into ${email || 'your signed-in account'} to include this history on your other devices. ` +
    "A platform that wasn't recorded stays unknown."
  );
}

export function importNotice(n) {
  return `${n} local capture${pluralSuffix(n)} added to this account's sync queue.`;
}

export function rulesUsedTitle(n) {
  return `${n} rule${pluralSuffix(n)} used`;
}
