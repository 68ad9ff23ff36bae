// The unfinished captures of the signed-in account, and what the user does
// with them. Every answer is tied to the account and the moment it was asked
// for: an account epoch, a load counter and an action counter make late
// answers harmless, and at most one action runs at a time.

import { AI_CONSENT_NEEDED, transcriptWithAnswers } from '$lib/shared.js';

export const RECOVERY_UNREADABLE = 'The unfinished capture could not be read.';
export const RECOVERY_CHANGED = 'The unfinished capture has changed. Check it again before continuing.';
export const RECOVERY_BUSY = 'Finish or cancel the current capture before retrying.';
export const RECOVERY_COPIED = 'Words copied.';
export const RECOVERY_NO_CLIPBOARD = 'Vantu could not reach the clipboard. Click the Vantu window and try again.';
export const ACCOUNT_UNVERIFIED = 'The current account could not be verified.';

const isText = (v) => typeof v === 'string';

function readRecord(value) {
  const ok =
    value &&
    typeof value === 'object' &&
    isText(value.id) &&
    value.id !== '' &&
    isText(value.transcript) &&
    Array.isArray(value.answers) &&
    value.answers.every((p) => Array.isArray(p) && p.length === 2 && p.every(isText)) &&
    (value.error === null || value.error === undefined || isText(value.error)) &&
    typeof value.can_retry === 'boolean' &&
    (value.created_at === undefined || value.created_at === null || isText(value.created_at)) &&
    (value.input_kind === undefined || value.input_kind === null || isText(value.input_kind));
  if (!ok) throw new Error(RECOVERY_UNREADABLE);
  return {
    id: value.id,
    transcript: value.transcript,
    answers: value.answers.map((p) => [p[0], p[1]]),
    error: value.error ?? null,
    can_retry: value.can_retry,
    durable: value.durable === true,
    created_at: value.created_at ?? undefined,
    input_kind: value.input_kind ?? undefined
  };
}

/** The captures of an answer that may be a list, one record or null. */
export function readRecoveries(value) {
  if (value === null || value === undefined) return [];
  return (Array.isArray(value) ? value : [value]).map(readRecord);
}

/** The words of a capture with its answers, as copied. */
export function recoveryWords(draft) {
  return transcriptWithAnswers(draft.transcript, JSON.stringify(draft.answers));
}

const messageOf = (e) => (typeof e === 'string' ? e : (e?.message ?? String(e)));

const initial = () => ({
  drafts: [],
  loading: false,
  busy: null,
  error: '',
  note: '',
  consentId: null,
  armedId: null
});

/**
 * `deps`: owner() → uid or null, read() → the raw answer, retry(id),
 * discard(id), consent(), copy(text). `onChange(snapshot)` after every change.
 */
export function createRecoveryController(deps, onChange = () => {}) {
  const c = recoveryContext(onChange);
  const { read, load } = recoveryLoads(c, deps);
  const run = recoveryRun(c, read);
  return {
    load,
    ...recoveryActions(c, deps, { read, load, run }),
    setTarget(next) {
      if (next === c.target) return false;
      c.target = next;
      c.invalidateAccount();
      return true;
    },
    invalidateAccount: c.invalidateAccount,
    dispose() {
      c.invalidateAccount();
      c.disposed = true;
    },
    snapshot: c.snapshot
  };
}

// The controller's state and counters, the snapshot it reports and the
// reset when the account may have changed.
function recoveryContext(onChange) {
  const c = {
    state: initial(),
    target: null,
    account: null,
    epoch: 0,
    loads: 0,
    actions: 0,
    retrying: false,
    disposed: false
  };
  c.snapshot = () => ({ ...c.state, draft: c.state.drafts[0] ?? null, drafts: [...c.state.drafts] });
  c.set = (patch) => {
    c.state = { ...c.state, ...patch };
    onChange(c.snapshot());
  };
  c.invalidateAccount = () => {
    c.epoch += 1;
    c.loads += 1;
    c.actions += 1;
    c.account = null;
    c.retrying = false;
    c.state = initial();
    onChange(c.snapshot());
  };
  return c;
}

// Reading the captures with the account checked before and after, and the
// load that shows them.
function recoveryLoads(c, deps) {
  // Answers the captures, or undefined when no longer current (already handled).
  async function read(current, requiredId = null) {
    const first = await deps.owner();
    if (!current()) return undefined;
    if (c.account !== null && first !== c.account) {
      c.invalidateAccount();
      return undefined;
    }
    c.account = first;
    const raw = await deps.read();
    if (!current()) return undefined;
    const again = await deps.owner();
    if (!current()) return undefined;
    if (again !== first) {
      c.invalidateAccount();
      return undefined;
    }
    const all = readRecoveries(raw);
    if (requiredId !== null && !all.some((d) => d.id === requiredId)) {
      c.set({ drafts: [], consentId: null, armedId: null });
      throw new Error(RECOVERY_CHANGED);
    }
    return c.target === 'all' ? all : all.filter((d) => d.id === c.target);
  }

  async function load() {
    if (c.disposed || c.target === null) return;
    const myEpoch = c.epoch;
    const myLoad = ++c.loads;
    const current = () => !c.disposed && c.epoch === myEpoch && c.loads === myLoad;
    c.set({ loading: true });
    try {
      const drafts = await read(current);
      if (drafts === undefined) return;
      const same =
        drafts.length === c.state.drafts.length && drafts.every((d, i) => d.id === c.state.drafts[i].id);
      if (!same) {
        c.actions += 1;
        c.retrying = false;
        c.set({ drafts, error: '', busy: null, note: '', consentId: null, armedId: null });
      } else {
        c.set({ drafts, error: '' });
      }
    } catch (e) {
      if (current()) c.set({ drafts: [], error: messageOf(e), consentId: null, armedId: null });
    } finally {
      if (current()) c.set({ loading: false });
    }
  }
  return { read, load };
}

// Runs one action on a shown capture, read again first; at most one at a
// time, and a newer action or load makes an older one's answer harmless.
function recoveryRun(c, read) {
  return async function run(kind, id, body) {
    if (c.disposed || c.target === null || c.state.busy !== null) return;
    if (!c.state.drafts.some((d) => d.id === id)) return;
    const myEpoch = c.epoch;
    const myAction = ++c.actions;
    c.loads += 1;
    const current = () => !c.disposed && c.epoch === myEpoch && c.actions === myAction;
    c.set({ busy: kind, loading: false, error: '', note: '', armedId: null });
    try {
      const drafts = await read(current, id);
      if (drafts === undefined || !current()) return;
      c.set({ drafts });
      const record = drafts.find((d) => d.id === id);
      if (!record) throw new Error(RECOVERY_CHANGED);
      await body(record, current);
    } catch (e) {
      if (current()) {
        const message = messageOf(e);
        if ((kind === 'retry' || kind === 'consent') && message.includes(AI_CONSENT_NEEDED)) {
          c.set({ consentId: id, error: '' });
        } else {
          c.set({ error: message });
        }
      }
    } finally {
      if (current()) {
        c.retrying = false;
        c.set({ busy: null });
      }
    }
  };
}

// What the user does with a capture: retry, copy its words, discard it (two
// clicks), agree to the consent a retry asked for, or keep it.
function recoveryActions(c, deps, { read, load, run }) {
  const { set } = c;
  const retryBody = async (record, current) => {
    if (!record.can_retry) throw new Error(RECOVERY_BUSY);
    set({ consentId: null });
    c.retrying = true;
    await deps.retry(record.id);
    if (current()) load();
  };

  return {
    retry: (id) => run('retry', id, retryBody),
    copy: (id) =>
      run('copy', id, async (record) => {
        try {
          await deps.copy(recoveryWords(record));
          set({ note: RECOVERY_COPIED });
        } catch {
          set({ note: RECOVERY_NO_CLIPBOARD });
        }
      }),
    async discard(id) {
      if (c.state.armedId !== id) {
        if (c.disposed || c.state.busy !== null || !c.state.drafts.some((d) => d.id === id)) return;
        set({ armedId: id, consentId: null, note: '' });
        return;
      }
      await run('discard', id, async (record, current) => {
        await deps.discard(record.id);
        if (current()) load();
      });
    },
    async agree(id) {
      if (c.state.consentId !== id) return;
      await run('consent', id, async (record, current) => {
        if (!record.can_retry) throw new Error(RECOVERY_BUSY);
        await deps.consent();
        if (!current()) return;
        const drafts = await read(current, id);
        if (drafts === undefined || !current()) return;
        const fresh = drafts.find((d) => d.id === id);
        if (!fresh?.can_retry) throw new Error(fresh ? RECOVERY_BUSY : RECOVERY_CHANGED);
        set({ consentId: null, busy: 'retry', drafts });
        c.retrying = true;
        await deps.retry(id);
        if (current()) load();
      });
    },
    decline: () => set({ consentId: null }),
    keep: () => set({ armedId: null }),
    settleRetry() {
      if (!c.retrying) return;
      c.actions += 1;
      c.retrying = false;
      set({ busy: null });
    }
  };
}

/** The owner dependency over `firebase_status`: the uid, null when signed out. */
export async function recoveryOwner(invoke) {
  const status = await invoke('firebase_status');
  if (!status?.signed_in) return null;
  if (typeof status.uid !== 'string' || status.uid === '') throw new Error(ACCOUNT_UNVERIFIED);
  return status.uid;
}
