// The feedback form's rules and its controller: draft checks, the receipt
// the back end answers (checked field by field), merging receipts, and one
// submission at a time whose request id survives every uncertain failure, so
// a retry can never make a second ticket.

import { newOpId } from '../rules.js';
import { currentPlatform } from '../platform.js';
import { APP_VERSION } from '../version.js';

export const TITLE_MAX = 120;
export const MESSAGE_MAX = 8000;
export const RECENT_MAX = 20;
export const RECHECK_MS = 5000;
export const RECHECK_LIMIT = 6;

export const INVALID_RESPONSE =
  'Vantu returned an invalid feedback response. Check the submission status before trying again.';
export const RECEIPT_MISMATCH =
  'The feedback receipt did not match this submission. Check its status before trying again.';
export const UNAVAILABLE = 'Feedback is temporarily unavailable. Your draft is kept here; please try again later.';
export const NOT_CONFIRMED =
  'This submission is not confirmed yet. Retry to send the same message with the same reference.';

const codePoints = (text) => [...text].length;
// C0 and C1 control characters, and DEL.
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/u;
const CONTROL_BUT_SPACING = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/u;

/** The first message per field ({title, message}); empty when the draft can be sent. */
export function validateFeedbackDraft(draft) {
  const title = String(draft?.title ?? '').trim();
  const message = String(draft?.message ?? '').trim();
  const out = {};
  if (title === '') out.title = 'Add a short title.';
  else if (codePoints(title) > TITLE_MAX) out.title = 'Keep the title to 120 characters.';
  else if (CONTROL.test(title)) out.title = 'Use a single line for the title.';
  if (message === '') out.message = 'Describe your feedback.';
  else if (codePoints(message) > MESSAGE_MAX) out.message = 'Keep the description to 8,000 characters.';
  else if (CONTROL_BUT_SPACING.test(message)) out.message = 'Remove unsupported control characters.';
  return out;
}

/** Code points of the trimmed text, for the counters under the fields. */
export function trimmedLength(text) {
  return codePoints(String(text ?? '').trim());
}

/** The client record a payload carries. */
export function feedbackClient(platform = currentPlatform, version = APP_VERSION) {
  const key = platform === 'mac' ? 'macos' : platform === 'windows' || platform === 'linux' ? platform : 'unknown';
  return { platform: key, version };
}

const STATUSES = ['queued', 'checking', 'created', 'needs_review'];
const isText = (v) => typeof v === 'string';

/** The receipt's six fields when every rule holds, else null. */
export function readReceipt(value) {
  if (!value || typeof value !== 'object') return null;
  const { request_id, reference, status, created_at, issue_number, title } = value;
  if (!isText(request_id) || !/^[0-9a-f]{32}$/.test(request_id)) return null;
  if (!isText(reference) || reference.length < 1 || reference.length > 100) return null;
  if (!STATUSES.includes(status)) return null;
  if (!isText(created_at) || Number.isNaN(Date.parse(created_at))) return null;
  if (issue_number !== null && issue_number !== undefined) {
    if (!Number.isSafeInteger(issue_number) || issue_number <= 0) return null;
  }
  if ((issue_number === null || issue_number === undefined) && status === 'created') return null;
  if (title !== undefined && !(isText(title) && codePoints(title) <= TITLE_MAX)) return null;
  const receipt = { request_id, reference, status, created_at, issue_number: issue_number ?? null };
  if (title !== undefined) receipt.title = title;
  return receipt;
}

/** The list answer when it keeps the rules, else null. */
export function readFeedbackList(value) {
  if (!value || typeof value !== 'object' || typeof value.enabled !== 'boolean') return null;
  if (!Array.isArray(value.requests) || value.requests.length > 100) return null;
  const requests = value.requests.map(readReceipt);
  if (requests.some((r) => r === null)) return null;
  return { enabled: value.enabled, requests };
}

/** A "created" receipt is never replaced by a later one that is not. */
export function mergeReceipt(earlier, later) {
  if (earlier && later && earlier.request_id === later.request_id && earlier.status === 'created' && later.status !== 'created') {
    return earlier;
  }
  return later;
}

export function receiptStatusLabel(receipt) {
  switch (receipt?.status) {
    case 'created':
      return `Ticket #${receipt.issue_number} created`;
    case 'queued':
      return 'Received · ticket pending';
    case 'checking':
      return 'Checking ticket delivery';
    case 'needs_review':
      return 'Saved · delivery needs attention';
    default:
      return '';
  }
}

export function receiptSentence(receipt) {
  switch (receipt?.status) {
    case 'created':
      return 'Thank you. Your feedback has been recorded as a support ticket.';
    case 'queued':
      return 'Your feedback is saved and waiting for its support ticket. You can close Settings while it is delivered.';
    case 'checking':
      return 'Your feedback is saved. Vantu is checking whether the support ticket was created.';
    case 'needs_review':
      return 'Your feedback is saved, but ticket delivery needs attention. Keep your reference and check again later.';
    default:
      return '';
  }
}

const pending = (receipt) => receipt?.status === 'queued' || receipt?.status === 'checking';

// A command's failure: {message, definitelyRejected} from the back end, or anything else as text.
function failureOf(error) {
  if (error && typeof error === 'object' && typeof error.message === 'string') {
    return { message: error.message, definitelyRejected: error.definitelyRejected === true };
  }
  return { message: typeof error === 'string' ? error : String(error), definitelyRejected: false };
}

const emptyDraft = () => ({ category: 'bug', title: '', message: '', include_email: false });

/**
 * One feedback section's state for `ownerUid`. `invoke` calls the back end,
 * `client` is the payload's client record, `makeId` the request id maker;
 * `timers` ({set, clear}) lets tests drive the re-checks.
 */
export class FeedbackController {
  #invoke;
  #owner;
  #client;
  #makeId;
  #timers;
  #listeners = new Set();
  #state;
  #payload = null;
  #mayHaveReached = false;
  #generation = 0;
  #alive = true;
  #timer = null;
  #rechecks = 0;

  constructor({ ownerUid, invoke, client = feedbackClient(), makeId = () => newOpId(), timers = null }) {
    this.#owner = ownerUid ?? null;
    this.#invoke = invoke;
    this.#client = client;
    this.#makeId = makeId;
    this.#timers = timers ?? { set: (fn, ms) => setTimeout(fn, ms), clear: (id) => clearTimeout(id) };
    this.#state = this.#fresh();
  }

  #fresh() {
    return {
      enabled: null,
      loading: false,
      refreshing: false,
      draft: emptyDraft(),
      sending: false,
      locked: false,
      receipt: null,
      recent: [],
      error: '',
      validation: {}
    };
  }

  getState() {
    return this.#state;
  }

  /** Calls `listener` now and after every change; answers the unsubscribe. */
  subscribe(listener) {
    this.#listeners.add(listener);
    listener(this.#state);
    return () => this.#listeners.delete(listener);
  }

  #set(changes) {
    if (!this.#alive) return;
    this.#state = { ...this.#state, ...changes };
    for (const listener of this.#listeners) listener(this.#state);
  }

  #stopRecheck() {
    if (this.#timer !== null) this.#timers.clear(this.#timer);
    this.#timer = null;
  }

  #scheduleRecheck() {
    if (!this.#alive || this.#timer !== null || !pending(this.#state.receipt)) return;
    if (this.#rechecks >= RECHECK_LIMIT) return;
    this.#rechecks += 1;
    const generation = this.#generation;
    this.#timer = this.#timers.set(() => {
      this.#timer = null;
      if (generation === this.#generation) this.checkPending();
    }, RECHECK_MS);
  }

  #store(receipt) {
    const current = this.#state.receipt;
    const merged = current && current.request_id === receipt.request_id ? mergeReceipt(current, receipt) : receipt;
    const recent = [merged, ...this.#state.recent.filter((r) => r.request_id !== merged.request_id)].slice(0, RECENT_MAX);
    this.#set({ receipt: merged, locked: true, error: '', recent });
    this.#stopRecheck();
    this.#scheduleRecheck();
  }

  updateDraft(changes) {
    if (this.#state.locked || this.#state.sending) return;
    this.#set({ draft: { ...this.#state.draft, ...changes }, validation: {} });
  }

  async refresh() {
    if (!this.#alive || !this.#owner || this.#state.refreshing) return;
    const generation = this.#generation;
    this.#set({ loading: this.#state.enabled === null, refreshing: true, error: '' });
    try {
      const list = readFeedbackList(await this.#invoke('feedback_list', { ownerUid: this.#owner }));
      if (generation !== this.#generation) return;
      if (!list) {
        this.#set({ error: INVALID_RESPONSE });
      } else {
        const byId = new Map(this.#state.recent.map((r) => [r.request_id, r]));
        const listed = list.requests.map((r) => mergeReceipt(byId.get(r.request_id), r));
        let receipt = this.#state.receipt;
        let recent = listed.slice(0, RECENT_MAX);
        if (receipt) {
          const copy = listed.find((r) => r.request_id === receipt.request_id);
          if (copy) receipt = mergeReceipt(receipt, copy);
          recent = [receipt, ...listed.filter((r) => r.request_id !== receipt.request_id)].slice(0, RECENT_MAX);
        }
        this.#set({ recent, receipt, enabled: list.enabled });
        if (receipt && !pending(receipt)) this.#stopRecheck();
      }
    } catch (error) {
      if (generation !== this.#generation) return;
      this.#set({ error: failureOf(error).message });
    }
    if (generation === this.#generation) this.#set({ loading: false, refreshing: false });
  }

  async submit() {
    const state = this.#state;
    if (!this.#alive || state.sending || state.receipt) return;
    if (!this.#owner) return this.#set({ error: 'Sign in to send feedback.' });
    if (state.enabled === false) return this.#set({ error: UNAVAILABLE });
    const validation = validateFeedbackDraft(state.draft);
    if (Object.keys(validation).length > 0) return this.#set({ validation });
    this.#payload ??= {
      category: state.draft.category,
      title: state.draft.title.trim(),
      message: state.draft.message.trim(),
      include_email: Boolean(state.draft.include_email),
      request_id: this.#makeId(),
      client: { ...this.#client }
    };
    const payload = this.#payload;
    const generation = this.#generation;
    this.#set({ sending: true, locked: true, error: '', validation: {} });
    try {
      const answer = await this.#invoke('feedback_submit', { ownerUid: this.#owner, payload });
      if (generation !== this.#generation) return;
      const receipt = readReceipt(answer);
      if (!receipt || receipt.request_id !== payload.request_id) {
        // The service may hold it: keep the request id for a check or a resend.
        this.#mayHaveReached = true;
        this.#set({ error: RECEIPT_MISMATCH });
      } else {
        this.#store(receipt);
      }
    } catch (error) {
      if (generation !== this.#generation) return;
      const failure = failureOf(error);
      if (failure.definitelyRejected && !this.#mayHaveReached) {
        this.#payload = null;
        this.#set({ locked: false });
      } else if (!failure.definitelyRejected) {
        this.#mayHaveReached = true;
      }
      this.#set({ error: failure.message });
    }
    if (generation === this.#generation) this.#set({ sending: false });
  }

  async checkPending() {
    if (!this.#alive || !this.#payload || this.#state.sending) return;
    const payload = this.#payload;
    const generation = this.#generation;
    this.#set({ sending: true, error: '' });
    try {
      const answer = await this.#invoke('feedback_get', { ownerUid: this.#owner, requestId: payload.request_id });
      if (generation !== this.#generation) return;
      if (answer === null || answer === undefined) {
        this.#set({ error: NOT_CONFIRMED });
      } else {
        const receipt = readReceipt(answer);
        if (!receipt || receipt.request_id !== payload.request_id) this.#set({ error: RECEIPT_MISMATCH });
        else this.#store(receipt);
      }
    } catch (error) {
      if (generation !== this.#generation) return;
      this.#set({ error: failureOf(error).message });
    }
    if (generation !== this.#generation) return;
    this.#set({ sending: false });
    this.#scheduleRecheck();
  }

  reset() {
    if (!this.#alive || this.#state.sending) return;
    this.#generation += 1;
    this.#stopRecheck();
    this.#rechecks = 0;
    this.#payload = null;
    this.#mayHaveReached = false;
    this.#set({
      draft: emptyDraft(),
      locked: false,
      receipt: null,
      error: '',
      validation: {},
      loading: false,
      refreshing: false
    });
  }

  dispose() {
    this.#generation += 1;
    this.#stopRecheck();
    this.#alive = false;
    this.#listeners.clear();
  }
}
