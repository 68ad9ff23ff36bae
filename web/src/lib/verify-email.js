// What a sharing command refused for want of a verified e-mail address says.

export const VERIFY_EMAIL_TEXTS = {
  invite_refused: 'Inviting needs a verified email address. Verify yours, then send the invitation again.',
  accept_refused: 'This invitation needs a verified email address. Verify yours, then open the invitation again.'
};

/** Whether the back end's sentence is such a refusal. */
export function isVerificationRefusal(text) {
  const lower = String(text ?? '').toLowerCase();
  return lower.includes('this needs a verified email address') || lower.includes('verify your email to share');
}

/** The sentence to show for the back end's sentence. */
export function verificationRefusalText(text) {
  return isVerificationRefusal(text) ? VERIFY_EMAIL_TEXTS.invite_refused : text;
}
