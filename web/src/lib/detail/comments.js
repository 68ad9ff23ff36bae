// Who wrote a comment and when, as the comment rows show it.

/** "You", the author's address, or "Someone else"; a comment without author was written here. */
export function commentAuthor(comment, myUid) {
  if (comment?.author_id) {
    if (myUid && comment.author_id === myUid) return 'You';
    return comment.author_email || 'Someone else';
  }
  return 'You';
}

/** Whether the comment is the user's own: no author, or the signed-in author. */
export function isMyComment(comment, myUid) {
  return !comment?.author_id || (!!myUid && comment.author_id === myUid);
}

/** The local clock time for a comment of today, else "Mar 5"; nothing for a time that does not read. */
export function commentTime(createdAt, now = new Date()) {
  if (typeof createdAt !== 'string' || createdAt === '') return '';
  let text = createdAt.replace(/^(\d{4}-\d{2}-\d{2}) /, '$1T');
  if (!text.endsWith('Z') && !text.includes('+')) text += 'Z';
  const at = new Date(text);
  if (Number.isNaN(at.getTime())) return '';
  const sameDay = at.getFullYear() === now.getFullYear() && at.getMonth() === now.getMonth() && at.getDate() === now.getDate();
  if (sameDay) return at.toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' });
  return at.toLocaleDateString([], { month: 'short', day: 'numeric' });
}
