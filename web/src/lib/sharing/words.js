// The sharing panel's wording: delivery states, expiry and member names.

const DELIVERY = {
  delivered: "Delivered - if they can't find it, ask them to check Junk",
  delayed: 'Delivery delayed - the mail server is retrying',
  bounced: 'Bounced - check the address',
  suppressed: 'Not sent - this address bounced before',
  complained: 'Marked as spam by the recipient',
  failed: 'Not sent'
};
const SELF_SEND = 'Not sent - send them the link or code yourself';
const OUTCOME = {
  accepted: 'Sent',
  refused: "Not sent - Vantu's mail service refused it",
  timed_out: SELF_SEND,
  unreachable: SELF_SEND,
  not_configured: SELF_SEND
};

/** The delivery line of an `invite_delivery` answer; "" when there is none to say. */
export function deliveryText(answer) {
  if (!answer || typeof answer !== 'object') return '';
  if (answer.delivery !== null && answer.delivery !== undefined) return Object.hasOwn(DELIVERY, answer.delivery) ? DELIVERY[answer.delivery] : '';
  return Object.hasOwn(OUTCOME, answer.outcome) ? OUTCOME[answer.outcome] : '';
}

/** Whether `expires_at` (UTC; "YYYY-MM-DD HH:MM:SS" or ISO) lies before `now`. */
export function inviteExpired(expiresAt, now = Date.now()) {
  if (typeof expiresAt !== 'string' || expiresAt === '') return false;
  let text = expiresAt.replace(' ', 'T');
  if (!expiresAt.includes('T')) text += 'Z';
  const ms = Date.parse(text);
  return Number.isFinite(ms) && ms < now;
}

/** A member as the access list names them. */
export function memberName(member, me) {
  if (me && member.user_id === me) return member.email || 'you';
  return member.email || member.user_id;
}
