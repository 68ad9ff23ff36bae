import { describe, expect, it, vi } from 'vitest';
import {
  FeedbackController,
  feedbackClient,
  mergeReceipt,
  readReceipt,
  receiptStatusLabel,
  validateFeedbackDraft
} from './feedback.js';
import { exportedKb, exportFileName, releaseNoteParagraphs } from './updates.js';

const ID = 'a'.repeat(32);
const receipt = (over = {}) => ({
  request_id: ID,
  reference: 'FB-1',
  status: 'queued',
  issue_number: null,
  created_at: '2025-03-03T10:00:00Z',
  title: 'Crash',
  ...over
});

// Timers the test fires by hand.
function manualTimers() {
  const pending = new Map();
  let next = 1;
  return {
    pending,
    set: (fn, ms) => (pending.set(next, { fn, ms }), next++),
    clear: (id) => pending.delete(id),
    async fire() {
      const [[id, { fn, ms }]] = pending;
      pending.delete(id);
      fn();
      await flush();
      return ms;
    }
  };
}
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function controller(invoke, over = {}) {
  let n = 0;
  const timers = manualTimers();
  const c = new FeedbackController({
    ownerUid: 'u1',
    invoke,
    client: { platform: 'linux', version: '1.0.74' },
    makeId: () => String(++n).repeat(32).slice(0, 32),
    timers,
    ...over
  });
  c.updateDraft({ title: 'Crash', message: 'It fell over.' });
  return { c, timers };
}

describe('validateFeedbackDraft', () => {
  it.each([
    [{ title: '', message: 'x' }, { title: 'Add a short title.' }],
    [{ title: '😀'.repeat(120), message: 'x' }, {}],
    [{ title: 'a'.repeat(121), message: 'x' }, { title: 'Keep the title to 120 characters.' }],
    [{ title: 'a\tb', message: 'x' }, { title: 'Use a single line for the title.' }],
    [{ title: 'a', message: '  ' }, { message: 'Describe your feedback.' }],
    [{ title: 'a', message: 'x'.repeat(8001) }, { message: 'Keep the description to 8,000 characters.' }],
    [{ title: 'a', message: 'one\ttwo\r\nthree' }, {}],
    [{ title: 'a', message: 'bell\u0007' }, { message: 'Remove unsupported control characters.' }]
  ])('%j gives %j', (draft, messages) => {
    expect(validateFeedbackDraft(draft)).toEqual(messages);
  });
});

describe('receipts', () => {
  it('keeps only valid receipts with their six fields', () => {
    expect(readReceipt({ ...receipt(), extra: 1 })).toEqual(receipt());
    expect(readReceipt(receipt({ request_id: 'A'.repeat(32) }))).toBeNull();
    expect(readReceipt(receipt({ status: 'created' }))).toBeNull();
    expect(readReceipt(receipt({ status: 'created', issue_number: 7 }))).not.toBeNull();
    expect(readReceipt(receipt({ created_at: 'soon' }))).toBeNull();
    expect(readReceipt(receipt({ reference: '' }))).toBeNull();
  });

  it('never lets a created receipt fall back to pending', () => {
    const created = receipt({ status: 'created', issue_number: 4 });
    expect(mergeReceipt(created, receipt({ status: 'checking' }))).toBe(created);
    const later = receipt({ status: 'needs_review' });
    expect(mergeReceipt(receipt(), later)).toBe(later);
    expect(receiptStatusLabel(created)).toBe('Ticket #4 created');
    expect(receiptStatusLabel(receipt())).toBe('Received · ticket pending');
  });

  it('names the platform the payload carries', () => {
    expect(feedbackClient('mac', '1.0.74')).toEqual({ platform: 'macos', version: '1.0.74' });
    expect(feedbackClient('linux', '1.0.74').platform).toBe('linux');
    expect(feedbackClient('other', '1.0.74').platform).toBe('unknown');
  });
});

describe('FeedbackController', () => {
  it('re-checks a pending receipt six times, 5,000 ms apart, then stops', async () => {
    const invoke = vi.fn(async (command, args) =>
      command === 'feedback_submit' ? receipt({ request_id: args.payload.request_id }) : receipt({ request_id: '1'.repeat(32) })
    );
    const { c, timers } = controller(invoke);
    await c.submit();
    expect(invoke).toHaveBeenCalledWith('feedback_submit', {
      ownerUid: 'u1',
      payload: {
        category: 'bug',
        title: 'Crash',
        message: 'It fell over.',
        include_email: false,
        request_id: '1'.repeat(32),
        client: { platform: 'linux', version: '1.0.74' }
      }
    });
    expect(c.getState().locked).toBe(true);
    const gaps = [];
    while (timers.pending.size > 0) gaps.push(await timers.fire());
    expect(gaps).toEqual([5000, 5000, 5000, 5000, 5000, 5000]);
    expect(invoke.mock.calls.filter(([name]) => name === 'feedback_get')).toHaveLength(6);
  });

  it('keeps the request id after an uncertain failure, and frees the draft after a certain refusal', async () => {
    const answers = [
      { message: 'Vantu could not confirm the submission. Check its status or retry the same message.', definitelyRejected: false },
      { message: 'Vantu could not accept this feedback. Check the fields and try again.', definitelyRejected: true }
    ];
    const invoke = vi.fn(async () => {
      throw answers.shift();
    });
    const { c } = controller(invoke);
    await c.submit();
    expect(c.getState()).toMatchObject({ locked: true, sending: false });
    c.updateDraft({ title: 'Changed' });
    expect(c.getState().draft.title).toBe('Crash');
    await c.submit();
    const ids = invoke.mock.calls.map(([, args]) => args.payload.request_id);
    expect(ids).toEqual(['1'.repeat(32), '1'.repeat(32)]);
    // The first attempt may have reached the service, so even a refusal keeps it locked.
    expect(c.getState().locked).toBe(true);
    expect(c.getState().error).toBe('Vantu could not accept this feedback. Check the fields and try again.');

    const fresh = controller(vi.fn(async () => {
      throw { message: 'no', definitelyRejected: true };
    }));
    await fresh.c.submit();
    expect(fresh.c.getState().locked).toBe(false);
  });

  it('merges the list into the recent receipts, current first, at most 20', async () => {
    const listed = Array.from({ length: 25 }, (_, i) => receipt({ request_id: i.toString(16).padStart(32, '0'), reference: `R${i}` }));
    listed[0] = receipt({ request_id: '1'.repeat(32), status: 'checking' });
    const invoke = vi.fn(async (command, args) => {
      if (command === 'feedback_submit') return receipt({ request_id: args.payload.request_id, status: 'created', issue_number: 9 });
      return { enabled: true, requests: listed };
    });
    const { c } = controller(invoke);
    await c.submit();
    await c.refresh();
    const { recent, receipt: current, enabled } = c.getState();
    expect(enabled).toBe(true);
    expect(recent).toHaveLength(20);
    expect(recent[0]).toBe(current);
    expect(current.status).toBe('created');
    expect(new Set(recent.map((r) => r.request_id)).size).toBe(20);
  });

  it('refuses a list that breaks the rules, and nothing happens after dispose', async () => {
    const { c } = controller(vi.fn(async () => ({ enabled: 'yes', requests: [] })));
    await c.refresh();
    expect(c.getState().error).toMatch(/^Vantu returned an invalid feedback response/);
    const seen = vi.fn();
    c.subscribe(seen);
    c.dispose();
    await c.refresh();
    expect(seen).toHaveBeenCalledTimes(1);
  });
});

describe('updates and export', () => {
  it('splits release notes at blank lines and joins the lines inside', () => {
    expect(releaseNoteParagraphs('A\n  b\n\nC')).toEqual(['A b', 'C']);
    expect(releaseNoteParagraphs('one\n \t \ntwo\n\n\n')).toEqual(['one', 'two']);
    expect(releaseNoteParagraphs(null)).toEqual([]);
  });

  it('names the export by the UTC date and rounds its size to at least 1 KB', () => {
    expect(exportFileName(new Date('2025-03-03T23:30:00-05:00'))).toBe('vantu-export-2025-03-04.json');
    expect([300, 1600000, 0].map(exportedKb)).toEqual([1, 1563, 1]);
  });
});
