// How the Updates card reads the release notes.

/** Paragraphs split at blank lines, each paragraph's line breaks read as one space. */
export function releaseNoteParagraphs(notes) {
  if (typeof notes !== 'string') return [];
  return notes
    .split(/\r?\n[ \t]*\r?\n/)
    .map((p) => p.replace(/[ \t]*\r?\n[ \t]*/g, ' ').trim())
    .filter((p) => p !== '');
}

/** The account export's default file name: the UTC date of `now`. */
export function exportFileName(now = new Date()) {
  return `vantu-export-${now.toISOString().slice(0, 10)}.json`;
}

/** Kilobytes as the export note says them: rounded, at least 1. */
export function exportedKb(bytes) {
  return Math.max(1, Math.round((Number(bytes) || 0) / 1024));
}
