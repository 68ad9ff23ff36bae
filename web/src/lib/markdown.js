// Markdown written by people, the organizer model or coding agents, turned
// into the few tags the dashboard shows: section words become headings, GFM is
// rendered, and everything but the allowed tags and href is stripped.

import DOMPurify from 'dompurify';
import { Marked } from 'marked';

export const SECTION_KEYWORDS = new Set(
  'WHAT WHY HOW FIX NEXT STATUS ORDER ALSO NOTE NOTES CHECK CHECKS DONE TODO RISK RISKS BLOCKED RESULT RESULTS PROVEN ASK WAIT CONTEXT EVIDENCE STEPS PLAN GOAL WHEN WHERE WHO'.split(
    ' '
  )
);
export const ALLOWED_TAGS = [
  'p',
  'br',
  'strong',
  'em',
  'code',
  'pre',
  'ul',
  'ol',
  'li',
  'h1',
  'h2',
  'h3',
  'h4',
  'blockquote',
  'a',
  'hr',
  'table',
  'thead',
  'tbody',
  'tr',
  'th',
  'td',
  'del'
];

const FENCE = /^\s*(?:```|~~~)/;
const SECTION_LINE = /^([A-Z]{2,10}):?(?:[ \t]+|$)/;
const LIST_OR_QUOTE = /^\s*(?:[-*+>#]|\d+\.)/;

/** A section word at the start of a paragraph becomes a bold line of its own. */
export function promoteSectionWords(text) {
  let inFence = false;
  let atParagraphStart = true;
  const out = [];
  for (const line of String(text ?? '').split('\n')) {
    if (FENCE.test(line)) {
      inFence = !inFence;
      atParagraphStart = false;
      out.push(line);
      continue;
    }
    if (inFence) {
      out.push(line);
      continue;
    }
    if (line.trim() === '') {
      atParagraphStart = true;
      out.push(line);
      continue;
    }
    const m = atParagraphStart && !LIST_OR_QUOTE.test(line) ? SECTION_LINE.exec(line) : null;
    atParagraphStart = false;
    if (!m || !SECTION_KEYWORDS.has(m[1])) {
      out.push(line);
      continue;
    }
    const word = m[1][0] + m[1].slice(1).toLowerCase();
    const rest = line.slice(m[0].length);
    out.push(`**${word}**`);
    if (rest.trim() !== '') out.push('', rest);
  }
  return out.join('\n');
}

const marked = new Marked({ gfm: true, breaks: false, async: false });

/** The sanitised HTML of `source`. */
export function renderMarkdown(source) {
  const html = marked.parse(promoteSectionWords(source));
  return DOMPurify.sanitize(html, { ALLOWED_TAGS, ALLOWED_ATTR: ['href'] });
}
